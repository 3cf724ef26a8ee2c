// The full-document search, stepping through hits and centring on them.
#include "viewer_fixture.h"

namespace {

class SearchTest : public testing::Test {
protected:
    void SetUp() override {
        ResetViewer();
        OpenTestWindow();
    }
    // "foo bar" twice on page 0 (in two cases), once over a line end on page 2.
    static std::string FooBar() {
        static const std::string path = WriteTestPdf(
            "search_foobar.pdf",
            {TextPage({{100, 700, 12, "Foo Bar"}, {100, 600, 12, "FOO BAR"}}),
             TextPage({{100, 700, 12, "nothing here"}}),
             TextPage({{100, 700, 12, "abc foo"}, {100, 680, 12, "bar xyz"}})});
        return path;
    }
    // "hit" twice on page 0 and once each on pages 3 and 5.
    static std::string SixPages() {
        const TestPage hit1 = TextPage({{100, 500, 12, "hit"}});
        const TestPage hit2 = TextPage({{100, 700, 12, "hit"}, {300, 300, 12, "hit"}});
        static const std::string path =
            WriteTestPdf("search_six.pdf", {hit2, TestPage{}, TestPage{}, hit1, TestPage{}, hit1});
        return path;
    }
    static std::vector<int> HitPages() {
        std::vector<int> pages;
        for (const SearchHit& h : g_hits) pages.push_back(h.page);
        return pages;
    }
};

TEST_F(SearchTest, OneHitPerRectangleCaseIgnored) {
    LoadPDF(FooBar());
    SearchFullDocument("foo bar");
    EXPECT_EQ(HitPages(), (std::vector<int>{0, 0, 2, 2}));
    EXPECT_EQ(g_currentHitIdx, 0);
    EXPECT_EQ(g_currentPageIdx, 0);
    // The first hit lies on the upper line and is centred in the window.
    const SearchHit& h = g_hits[0];
    EXPECT_GT(h.rect.top, h.rect.bottom);
    EXPECT_NEAR(h.rect.bottom, 700, 6);
    const ImVec2 c = PDFToScreen((h.rect.left + h.rect.right) / 2, (h.rect.top + h.rect.bottom) / 2);
    EXPECT_NEAR(c.x, 640, 1);
    EXPECT_NEAR(c.y, 360, 1);
    // The two lines of the page-2 occurrence are two rectangles, the upper one first.
    EXPECT_GT(g_hits[2].rect.bottom, g_hits[3].rect.top - 1);
}

TEST_F(SearchTest, EmptyQueryNoDocumentAndNoMatch) {
    SearchFullDocument("foo");  // no document
    EXPECT_TRUE(g_hits.empty());

    LoadPDF(FooBar());
    SearchFullDocument("foo");
    ASSERT_EQ(g_hits.size(), 3u);
    HandleNextHit(false);
    const float x = g_offsetX;
    SearchFullDocument("");
    EXPECT_EQ(g_hits.size(), 3u);
    EXPECT_EQ(g_currentHitIdx, 1);

    SearchFullDocument("no such text");
    EXPECT_TRUE(g_hits.empty());
    EXPECT_EQ(g_currentHitIdx, 1);
    EXPECT_EQ(g_offsetX, x);
    HandleNextHit(false);  // nothing to step through
    HandlePrevHit(true);
    EXPECT_EQ(g_currentHitIdx, 1);
}

TEST_F(SearchTest, StepsWrapAtBothEnds) {
    LoadPDF(SixPages());
    SearchFullDocument("hit");
    ASSERT_EQ(HitPages(), (std::vector<int>{0, 0, 3, 5}));
    HandlePrevHit(false);
    EXPECT_EQ(g_currentHitIdx, 3);
    EXPECT_EQ(g_currentPageIdx, 5);
    HandleNextHit(false);
    EXPECT_EQ(g_currentHitIdx, 0);
    EXPECT_EQ(g_currentPageIdx, 0);
    HandleNextHit(false);
    EXPECT_EQ(g_currentHitIdx, 1);
}

TEST_F(SearchTest, PageStepsFollowThePageShown) {
    LoadPDF(SixPages());
    SearchFullDocument("hit");
    struct Case {
        int shownPage;
        bool next;
        int wantHit;
    } cases[] = {
        {3, true, 3}, {5, true, 0}, {4, true, 3},  // paged to 4 by hand: next page with a hit is 5
        {3, false, 1}, {0, false, 3}, {4, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.shownPage << (c.next ? " next" : " prev"));
        g_currentHitIdx = 0;
        LoadPage(c.shownPage);
        if (c.next)
            HandleNextHit(true);
        else
            HandlePrevHit(true);
        EXPECT_EQ(g_currentHitIdx, c.wantHit);
        EXPECT_EQ(g_currentPageIdx, g_hits[c.wantHit].page);
    }
}

TEST_F(SearchTest, CentreOnHit) {
    LoadPDF(SixPages());
    g_hits = {SearchHit{0, {290, 410, 310, 390}}, SearchHit{3, {0, 10, 10, 0}}};
    g_currentHitIdx = 0;
    g_zoom = 2;
    CenterOnHit();
    const ImVec2 c = PDFToScreen(300, 400);
    EXPECT_NEAR(c.x, 640, 1);
    EXPECT_NEAR(c.y, 360, 1);

    // A hit on another page, or an index outside the list, leaves the view alone.
    for (int idx : {1, 2, -1}) {
        g_currentHitIdx = idx;
        g_offsetX = 5;
        g_offsetY = 6;
        CenterOnHit();
        EXPECT_EQ(g_offsetX, 5);
        EXPECT_EQ(g_offsetY, 6);
    }
}

// Characters beyond ASCII in an ordinary PDF (WinAnsi text): a UTF-8 query finds them, letter case
// of Latin-1 letters ignored; the same query in Latin-1 bytes finds them too.
TEST_F(SearchTest, QueriesBeyondAsciiFindTheirCharacters) {
    static const std::string path = WriteTestPdf(
        "search_units.pdf", {TextPage({{100, 700, 12, "C1 4.7\xB5" "F"}, {100, 600, 12, "20\xB0" "C \xC9TAT"}})});
    LoadPDF(path);
    const struct {
        const char* query;
        size_t hits;
    } cases[] = {
        {"4.7\xC2\xB5" "F", 1}, {"\xC2\xB0" "c", 1}, {"\xC3\xA9tat", 1}, {"4.7\xB5" "f", 1}, {"\xC3\x89", 1}, {"\xC2\xB5\xC2\xB5", 0},
    };
    for (const auto& c : cases) {
        g_hits.clear();
        SearchFullDocument(c.query);
        EXPECT_EQ(g_hits.size(), c.hits) << c.query;
    }
}

// A query is UTF-8 when it is valid UTF-8, otherwise one Latin-1 character per byte.
TEST_F(SearchTest, QueryIsUtf8WhenValidElseOneCharacterPerByte) {
    const struct {
        std::string query;
        std::vector<unsigned short> wide;
    } cases[] = {
        {"a\xE9", {'a', 0xE9, 0}},                                  // Latin-1, never sign-extended
        {"4.7\xC2\xB5" "F", {'4', '.', '7', 0xB5, 'F', 0}},
        {"75\xCE\xA9 \xE2\x84\x83", {'7', '5', 0x3A9, ' ', 0x2103, 0}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}},                    // a surrogate pair
        {"\xC2\xB5\xB5", {0xC2, 0xB5, 0xB5, 0}},                      // one bad byte: all bytes
        {"\xC0\xB5", {0xC0, 0xB5, 0}},                                // overlong
        {"\xED\xA0\x80", {0xED, 0xA0, 0x80, 0}},                      // a surrogate written out
        {"\xE2\x84", {0xE2, 0x84, 0}},                                // cut short
        {std::string("ab\0c", 4), {'a', 'b', 0}},                      // a zero byte ends it
    };
    for (const auto& c : cases) EXPECT_EQ(WidenQuery(c.query), c.wide) << c.query;
}

// The context menu's Find next/prev: the whole document is searched, and the step starts at the
// occurrence clicked, or at the current page when the click was on none.
TEST_F(SearchTest, FindWordStepsFromTheClickedOccurrenceOrTheCurrentPage) {
    LoadPDF(SixPages());  // hits in list order: page 0 (y 700), page 0 (y 300), page 3, page 5
    struct Case {
        const char* name;
        int page;         // page shown when the menu item is chosen
        ImVec2 clicked;   // PDF page space
        bool forward;
        int wantIdx;
    } cases[] = {
        {"next from the first on page 0", 0, {110, 703}, true, 1},
        {"next from the second on page 0", 0, {310, 303}, true, 2},
        {"prev from the second on page 0", 0, {310, 303}, false, 0},
        {"prev from the first wraps to the last", 0, {110, 703}, false, 3},
        {"next from the last wraps to the first", 5, {110, 503}, true, 0},
        {"next, click on no hit: first on the page", 3, {0, 0}, true, 2},
        {"next, click on no hit, page without one", 4, {0, 0}, true, 3},
        {"prev, click on no hit, page without one", 4, {0, 0}, false, 2},
        {"next, nothing from page 5 on but it", 5, {0, 0}, true, 3},
        {"prev, nothing before page 0 but it", 0, {0, 0}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_hits.clear();
        LoadPage(c.page);
        FindWordFrom("hit", c.clicked, c.forward);
        ASSERT_EQ(g_hits.size(), 4u);
        EXPECT_EQ(g_currentHitIdx, c.wantIdx);
        EXPECT_EQ(g_currentPageIdx, g_hits[c.wantIdx].page);
    }
    // A word found nowhere leaves the view where it is.
    LoadPage(4);
    FindWordFrom("absent", ImVec2(0, 0), true);
    EXPECT_TRUE(g_hits.empty());
    EXPECT_EQ(g_currentPageIdx, 4);
}

}  // namespace
