// The document and page cache: opening, closing, paging, the title, and files that do not open.
#include <cstdlib>

#include "flog.h"
#include "hostile_pdf.h"
#include "viewer_fixture.h"

namespace {

// The viewer's globals are reset before each test. ThreePages writes its file only on the first
// call, through a function-local static, and returns the same path after that.
class DocumentTest : public testing::Test {
protected:
    void SetUp() override { ResetViewer(); }
    static std::string ThreePages() {
        static const std::string path = WriteTestPdf("doc_three.pdf", {TestPage{}, TestPage{}, TestPage{}});
        return path;
    }
};

// Zoom and offset are set first to show that a successful load resets them to 1 and 0. LoadPDF
// fills the page and text-page caches for every page up front and shows page 0.
TEST_F(DocumentTest, OpensEveryPageAndTextPage) {
    g_zoom = 4;
    g_offsetX = 50;
    LoadPDF(ThreePages());
    ASSERT_NE(g_doc, nullptr);
    ASSERT_EQ(g_pageCache.size(), 3u);
    ASSERT_EQ(g_textPageCache.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(g_pageCache[i], nullptr);
        EXPECT_NE(g_textPageCache[i], nullptr);
    }
    EXPECT_EQ(g_page, g_pageCache[0]);
    EXPECT_EQ(g_currentPageIdx, 0);
    EXPECT_EQ(g_zoom, 1.0f);
    EXPECT_EQ(g_offsetX, 0.0f);
    EXPECT_EQ(freshly_loaded_pdf, 2);
    EXPECT_EQ(g_windowTitle, "KorvidPDF - " + ThreePages());
}

// Out-of-range page numbers leave the current page unchanged, and text pages outside 0 to 2 come
// back as nullptr.
TEST_F(DocumentTest, PagingStaysInRange) {
    LoadPDF(ThreePages());
    LoadPage(2);
    EXPECT_EQ(g_currentPageIdx, 2);
    EXPECT_EQ(g_page, g_pageCache[2]);
    for (int bad : {-1, 3}) {
        LoadPage(bad);
        EXPECT_EQ(g_currentPageIdx, 2);
        EXPECT_EQ(g_page, g_pageCache[2]);
    }
    EXPECT_EQ(GetCachedTextPage(3), nullptr);
    EXPECT_EQ(GetCachedTextPage(-1), nullptr);
    EXPECT_NE(GetCachedTextPage(1), nullptr);
}

// A failed open still closes the earlier document, drops its hits and sets the hit index to -1.
// Unlike a successful open, it keeps the zoom, and the window title names the requested path.
TEST_F(DocumentTest, MissingFileClosesThePreviousAndStillNamesTheWindow) {
    LoadPDF(ThreePages());
    g_hits.push_back(SearchHit{0, {1, 2, 3, 0}});
    g_currentHitIdx = 0;
    g_zoom = 2;
    LoadPDF("/nonexistent/missing.pdf");
    EXPECT_EQ(g_doc, nullptr);
    EXPECT_EQ(g_page, nullptr);
    EXPECT_TRUE(g_pageCache.empty());
    EXPECT_TRUE(g_hits.empty());
    EXPECT_EQ(g_currentHitIdx, -1);
    EXPECT_EQ(g_zoom, 2.0f);
    EXPECT_EQ(g_windowTitle, "KorvidPDF - /nonexistent/missing.pdf");
}

TEST_F(DocumentTest, FileThatIsNoPdf) {
    const std::string path = testing::TempDir() + "quillon_" + std::to_string(getpid()) + "_not_a.pdf";
    std::ofstream(path) << "hello, no PDF here";
    LoadPDF(path);
    EXPECT_EQ(g_doc, nullptr);
    EXPECT_EQ(g_windowTitle, "KorvidPDF - " + path);
}

// A document with no pages loads with empty caches, so LoadPage(0) still leaves no current page.
TEST_F(DocumentTest, DocumentWithoutPages) {
    const std::string path = WriteTestPdf("doc_empty.pdf", {});
    LoadPDF(path);
    EXPECT_TRUE(g_pageCache.empty());
    EXPECT_EQ(g_page, nullptr);
    LoadPage(0);
    EXPECT_EQ(g_page, nullptr);
    EXPECT_EQ(DocumentPageCount(), 0);
}

// Detached mode appends "(detached)" with no space before it. In headless mode the title is left
// exactly as it was.
TEST_F(DocumentTest, TitleInDetachedAndHeadlessModes) {
    detached = true;
    LoadPDF(ThreePages());
    EXPECT_EQ(g_windowTitle, "KorvidPDF - " + ThreePages() + "(detached)");
    detached = false;
    headless_data = "!headless:";
    g_windowTitle = "quillon";
    LoadPDF("/nonexistent/other.pdf");
    EXPECT_EQ(g_windowTitle, "quillon");
}

// The rotation is not among the view settings a new document resets.
TEST_F(DocumentTest, RotationCarriesOverToTheNextDocument) {
    LoadPDF(ThreePages());
    g_rotation = 1;
    LoadPDF(ThreePages());
    EXPECT_EQ(g_rotation, 1);
}

// Closing keeps the page index, zoom and title. Only the document and page handles are cleared.
TEST_F(DocumentTest, CloseKeepsViewAndTitle) {
    LoadPDF(ThreePages());
    LoadPage(1);
    g_zoom = 3;
    CloseCurrentPDF();
    EXPECT_EQ(g_doc, nullptr);
    EXPECT_EQ(g_page, nullptr);
    EXPECT_EQ(g_currentPageIdx, 1);
    EXPECT_EQ(g_zoom, 3.0f);
    EXPECT_EQ(g_windowTitle, "KorvidPDF - " + ThreePages());
}

// Every failed open is logged with its reason and kept for the page area until a document opens.
TEST_F(DocumentTest, FailedOpenSaysWhy) {
    const ScratchDir dir("quillon_open_failures");
    const std::string notPdf = (dir.path / "notes.pdf").string();
    WriteFile(notPdf, "hello, no PDF here");
    const std::string damaged = (dir.path / "damaged.pdf").string();
    WriteFile(damaged, "%PDF-1.4\n1 0 obj << /Type /Catalog");
    const std::string locked = (dir.path / "locked.pdf").string();
    // Needs the qpdf tool to produce a file that opens only with a password.
    ASSERT_EQ(std::system(("qpdf --encrypt secret secret 256 -- '" + ThreePages() + "' '" + locked + "'").c_str()), 0)
        << "qpdf is needed to make a password-protected PDF";
    const std::string badKicad = (dir.path / "bad.kicad_sch").string();
    WriteFile(badKicad, "not an s-expression");
    // Log lines go to a file in the scratch directory, so each failure reason can be looked up.
    // The log is set back with an empty path at the end.
    const std::string log = (dir.path / "quillon.log").string();
    flog_init(log);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir.path / "missing.pdf").string(), "file not found"},
        {(dir.path / "missing.kicad_sch").string(), "file not found"},
        {dir.path.string(), "not a file"},
        {notPdf, "not a PDF"},
        {damaged, "damaged"},
        {locked, "needs a password"},
        {badKicad, "KiCad parse failed: "},  // the reader's own words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LoadPDF(c.path);
        EXPECT_EQ(g_doc, nullptr);
        // rfind at position 0 is a starts-with test. For the KiCad case, this lets the parser's
        // own message follow the fixed prefix.
        EXPECT_EQ(g_openFailure.rfind("Cannot open " + c.path + "\n" + c.reason, 0), 0u) << g_openFailure;
        EXPECT_NE(ReadFile(log).find("cannot open " + c.path + ": " + c.reason), std::string::npos) << ReadFile(log);
    }
    // A successful open clears the stored failure. A PDF with no pages opens, but it gets a
    // "Cannot show" message instead.
    LoadPDF(ThreePages());
    EXPECT_EQ(g_openFailure, "");
    const std::string empty = WriteTestPdf("doc_no_pages.pdf", {});
    LoadPDF(empty);
    EXPECT_EQ(g_openFailure, "Cannot show " + empty + "\nno page can be read");
    flog_init("");
}

TEST_F(DocumentTest, PagesWhoseTextFailedAreNamedInTheLog) {
    // The page draws a form bomb past a budget lowered to 1,000 operations: its text cannot be read,
    // and a search says it did not look there.
    const ScratchDir dir("quillon_page_failures");
    const std::string path = (dir.path / "bomb.pdf").string();
    WriteFile(path, hostile::FormBombPdf(12, true));
    const std::string log = (dir.path / "quillon.log").string();
    flog_init(log);
    {
        // The lowered budget is in scope only around LoadPDF, yet the failure is still reported
        // afterwards. This shows that the page text is read during the load.
        const LoweredPageBudget budget(1000);
        LoadPDF(path);
    }
    ASSERT_NE(g_page, nullptr) << "the page itself opens";
    const std::string failure = "the text of page 1 cannot be read: it asks for more work than a page may take";
    // PageTextFailure takes a 0-based index, while the message counts pages from 1.
    EXPECT_EQ(PageTextFailure(0), failure);
    EXPECT_NE(ReadFile(log).find(path + ": " + failure), std::string::npos) << ReadFile(log);
    // The search skips the page whose text failed, finds nothing and logs which pages it did not
    // search.
    SearchCompound("x", "", "", 50);
    EXPECT_TRUE(g_hits.empty());
    EXPECT_NE(ReadFile(log).find("page(s) 1 not searched, their text cannot be read"), std::string::npos)
        << ReadFile(log);
    // A page that opens whole says nothing.
    LoadPDF(ThreePages());
    EXPECT_EQ(PageTextFailure(0), "");
    EXPECT_EQ(PageDrawFailure(g_page, 0), "");
    flog_init("");
}

}  // namespace
