// The engine layer against small PDFs built here: with its own writing calls, or written by hand.
#include "fpdf.h"
#include "hostile_pdf.h"
#include "scan_pdf.h"
#include "test_pdf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FPDF_InitLibrary(); }
    void TearDown() override { FPDF_DestroyLibrary(); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Save sink: the record comes first so the callback gets back to the whole sink.
struct Sink {
    FPDF_FILEWRITE record;
    std::string data;
    int blocks = 0;
    bool failing = false;
};

int WriteBlock(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
    Sink* sink = reinterpret_cast<Sink*>(self);
    if (sink->failing) return 0;
    sink->data.append(static_cast<const char*>(data), size);
    ++sink->blocks;
    return 1;
}

Sink Save(FPDF_DOCUMENT doc, bool failing = false) {
    Sink sink{{1, WriteBlock}, {}, 0, failing};
    if (!FPDF_SaveAsCopy(doc, &sink.record, 4)) sink.data.clear();
    return sink;
}

// Bytes widened one by one into UTF-16 code units.
std::vector<unsigned short> Wide(const std::string& bytes) {
    std::vector<unsigned short> units;
    for (unsigned char c : bytes) units.push_back(c);
    units.push_back(0);
    return units;
}

std::string Narrow(const std::vector<unsigned short>& units) {
    std::string s;
    for (unsigned short u : units) {
        if (!u) break;
        s += static_cast<char>(u <= 0xFF ? u : '?');
    }
    return s;
}

void AddPath(FPDF_PAGE page, const std::vector<std::pair<float, float>>& points, int fillMode, bool close,
             unsigned int alpha = 255, unsigned int red = 0) {
    FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(points[0].first, points[0].second);
    ASSERT_NE(path, nullptr);
    for (size_t i = 1; i < points.size(); ++i) EXPECT_TRUE(FPDFPath_LineTo(path, points[i].first, points[i].second));
    if (close) {
        EXPECT_TRUE(FPDFPath_Close(path));
    }
    EXPECT_TRUE(FPDFPageObj_SetFillColor(path, red, 0, 0, alpha));
    EXPECT_TRUE(FPDFPageObj_SetStrokeColor(path, red, 0, 0, alpha));
    EXPECT_TRUE(FPDFPageObj_SetStrokeWidth(path, 2));
    EXPECT_TRUE(FPDFPath_SetDrawMode(path, fillMode, fillMode == FPDF_FILLMODE_NONE));
    FPDFPage_InsertObject(page, path);
}

void AddRect(FPDF_PAGE page, float x0, float y0, float x1, float y1, int fillMode = FPDF_FILLMODE_WINDING,
             unsigned int alpha = 255, unsigned int red = 0) {
    AddPath(page, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, fillMode, true, alpha, red);
}

void AddText(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::string& bytes, float size, FS_MATRIX m) {
    FPDF_FONT font = FPDFText_LoadStandardFont(doc, "Helvetica");
    ASSERT_NE(font, nullptr);
    FPDF_PAGEOBJECT text = FPDFPageObj_CreateTextObj(doc, font, size);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(FPDFText_SetText(text, Wide(bytes).data()));
    EXPECT_TRUE(FPDFPageObj_SetMatrix(text, &m));
    FPDFPage_InsertObject(page, text);
}

// Builds a one-page document of the given size with the layer's writing calls and returns the saved file.
std::string BuildOnePage(double width, double height, const std::function<void(FPDF_DOCUMENT, FPDF_PAGE)>& draw) {
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    EXPECT_NE(doc, nullptr);
    FPDF_PAGE page = FPDFPage_New(doc, 0, width, height);
    EXPECT_NE(page, nullptr);
    draw(doc, page);
    EXPECT_TRUE(FPDFPage_GenerateContent(page));
    FPDF_ClosePage(page);
    Sink sink = Save(doc);
    FPDF_CloseDocument(doc);
    EXPECT_FALSE(sink.data.empty());
    return sink.data;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillon_fpdf_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (FPDF_TEXTPAGE t : texts_) FPDFText_ClosePage(t);
        for (FPDF_PAGE p : pages_) FPDF_ClosePage(p);
        for (FPDF_DOCUMENT d : docs_) FPDF_CloseDocument(d);
        std::filesystem::remove_all(dir_);
    }

    std::string WriteFile(const std::string& bytes) {
        const std::string path = dir_ + "/f" + std::to_string(files_++) + ".pdf";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Opens bytes written to a file; the handles are closed after the test.
    FPDF_DOCUMENT Open(const std::string& bytes) {
        FPDF_DOCUMENT doc = FPDF_LoadDocument(WriteFile(bytes).c_str(), nullptr);
        if (doc) docs_.push_back(doc);
        return doc;
    }
    FPDF_PAGE Page(FPDF_DOCUMENT doc, int index) {
        FPDF_PAGE page = FPDF_LoadPage(doc, index);
        if (page) pages_.push_back(page);
        return page;
    }
    FPDF_TEXTPAGE Text(FPDF_PAGE page) {
        FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
        if (text) texts_.push_back(text);
        return text;
    }
    FPDF_TEXTPAGE TextOf(const std::string& bytes) {
        FPDF_DOCUMENT doc = Open(bytes);
        EXPECT_NE(doc, nullptr);
        FPDF_PAGE page = doc ? Page(doc, 0) : nullptr;
        EXPECT_NE(page, nullptr);
        return page ? Text(page) : nullptr;
    }
    std::string AllText(FPDF_TEXTPAGE text) {
        const int n = FPDFText_CountChars(text);
        std::vector<unsigned short> buffer(size_t(n) + 1, 0xFFFF);
        EXPECT_EQ(FPDFText_GetText(text, 0, n, buffer.data()), n + 1);
        return Narrow(buffer);
    }

    std::string dir_;
    int files_ = 0;
    std::vector<FPDF_DOCUMENT> docs_;
    std::vector<FPDF_PAGE> pages_;
    std::vector<FPDF_TEXTPAGE> texts_;
};

constexpr FS_MATRIX Translate(float x, float y) { return {1, 0, 0, 1, x, y}; }

// Two text lines: "Foo bar" above "baz FOO aaaa".
std::string TwoLinePdf() {
    return BuildOnePage(612, 792, [](FPDF_DOCUMENT doc, FPDF_PAGE page) {
        AddText(doc, page, "Foo bar", 12, Translate(72, 700));
        AddText(doc, page, "baz FOO aaaa", 12, Translate(72, 680));
    });
}

// --- Opening ------------------------------------------------------------------------------------

TEST_F(EngineTest, OpenFailuresReturnNullOrNoPages) {
    const std::string valid = TwoLinePdf();
    const std::string encrypted = HandWrittenPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
         "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, 'A') + "> /U <" + std::string(64, '7') + "> >>"},
        "/Encrypt 4 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
    EXPECT_EQ(FPDF_LoadDocument((dir_ + "/missing.pdf").c_str(), nullptr), nullptr);
    EXPECT_EQ(FPDF_GetLastError(), static_cast<FPDF_DWORD>(FPDF_ERR_FILE));
    EXPECT_EQ(FPDF_LoadDocument(dir_.c_str(), nullptr), nullptr);
    EXPECT_EQ(FPDF_GetLastError(), static_cast<FPDF_DWORD>(FPDF_ERR_FILE));
    EXPECT_EQ(FPDF_LoadDocument("/dev/zero", nullptr), nullptr) << "read without end otherwise";
    EXPECT_EQ(FPDF_LoadDocument(nullptr, nullptr), nullptr);
    EXPECT_EQ(Open(""), nullptr);
    EXPECT_EQ(Open("This is plain text, not a PDF at all.\n"), nullptr);
    EXPECT_EQ(FPDF_GetLastError(), static_cast<FPDF_DWORD>(FPDF_ERR_FORMAT));
    EXPECT_EQ(Open(encrypted), nullptr) << "a file that needs a password is refused";
    EXPECT_EQ(FPDF_GetLastError(), static_cast<FPDF_DWORD>(FPDF_ERR_PASSWORD));
    EXPECT_EQ(FPDF_LoadDocument(WriteFile(encrypted).c_str(), "wrong"), nullptr);
    EXPECT_EQ(FPDF_GetLastError(), static_cast<FPDF_DWORD>(FPDF_ERR_PASSWORD));
    ASSERT_NE(Open(valid), nullptr);
    EXPECT_EQ(FPDF_GetLastError(), static_cast<FPDF_DWORD>(FPDF_ERR_SUCCESS));
    FPDF_DOCUMENT truncated = Open(valid.substr(0, valid.size() / 3));
    if (truncated) {
        EXPECT_GE(FPDF_GetPageCount(truncated), 0);
    }
    EXPECT_EQ(FPDF_GetPageCount(nullptr), 0);
    EXPECT_EQ(FPDF_LoadPage(nullptr, 0), nullptr);
}

TEST_F(EngineTest, CorruptedFilesDoNotCrash) {
    const std::string valid = BuildOnePage(300, 200, [](FPDF_DOCUMENT doc, FPDF_PAGE page) {
        AddRect(page, 10, 10, 100, 100);
        AddText(doc, page, "corrupt me", 10, Translate(20, 150));
    });
    std::vector<std::string> inputs = {
        valid.substr(0, valid.size() / 2),
        valid.substr(0, 40),
        valid.substr(valid.size() / 4),
        "%PDF-1.7\n" + std::string(20000, '['),
        "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [2 0 R] /Count 99999999 >> endobj\ntrailer << /Root 1 0 R >>\n",
        HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1e38 nan] /Contents 4 0 R >>",
                        "<< /Length 999999 >>\nstream\nq 1 0 0 1 0 0 cm BT /F9 12 Tf (x) Tj ET\nendstream"}),
    };
    unsigned int seed = 12345;
    for (int variant = 0; variant < 24; ++variant) {
        std::string bytes = valid;
        for (int k = 0; k < 1 + variant; ++k) {
            seed = seed * 1103515245u + 12345u;
            bytes[(seed >> 8) % bytes.size()] = static_cast<char>(seed >> 24);
        }
        inputs.push_back(bytes);
    }
    // MuPDF's warnings and errors about all of this never reach the console.
    ::testing::internal::CaptureStderr();
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        FPDF_DOCUMENT doc = Open(inputs[i]);
        if (!doc) continue;
        const int count = FPDF_GetPageCount(doc);
        EXPECT_GE(count, 0);
        for (int p = 0; p < std::min(count, 3); ++p) {
            FPDF_PAGE page = Page(doc, p);
            if (!page) continue;
            // Text before and after the first raster: one reading also makes the page's drawing.
            for (int round = 0; round < 2; ++round) {
                FPDF_TEXTPAGE text = Text(page);
                FPDF_SCHHANDLE search = FPDFText_FindStart(text, Wide("e").data(), 0, 0);
                while (FPDFText_FindNext(search)) {
                }
                FPDFText_FindClose(search);
                FPDF_BITMAP bitmap = FPDFBitmap_Create(64, 64, 1);
                FPDF_RenderPageBitmap(bitmap, page, 0, 0, 64, 64, 0, FPDF_ANNOT);
                FPDFBitmap_Destroy(bitmap);
            }
        }
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineTest, PageCountComesFromThePageTree) {
    // A /Count claiming millions of pages, a cycle and a shared subtree count only the pages present.
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        int pages;
    };
    const std::string page = "<< /Type /Page /MediaBox [0 0 10 10] >>";
    // 200 nested nodes above one page: deeper than the engine lets MuPDF map recursively.
    std::vector<std::string> deep;
    for (int i = 0; i < 200; ++i) deep.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /Count 1 >>");
    deep.push_back(page);
    const Case cases[] = {
        {"honest", {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page}, 2},
        {"inflated count", {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 99999999 >>", page, page}, 2},
        {"cycle", {"<< /Type /Pages /Kids [2 0 R 3 0 R 2 0 R] /Count 99999999 >>", page}, 1},
        {"shared subtree",
         {"<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 6 >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
          page, page},
         2},
        {"understated count", {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>", page, page}, 1},
        {"deep", deep, 1},
        {"untyped nodes", {"<< /Kids [3 0 R 4 0 R] /Count 3 >>", "<< /Kids [5 0 R] /Count 1 >>", page, page}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
        objects.insert(objects.end(), c.objects.begin(), c.objects.end());
        FPDF_DOCUMENT doc = Open(HandWrittenPdf(objects));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(FPDF_GetPageCount(doc), c.pages);
        for (int i = 0; i < c.pages; ++i) Page(doc, i);  // may fail, never crashes
    }
    // Where a map of the page tree is used, it gives the same pages as the walk: each page's own size.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                                        "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>",
                                        "<< /Type /Page /MediaBox [0 0 30 10] >>",
                                        "<< /Type /Page /MediaBox [0 0 10 10] >>",
                                        "<< /Type /Page /MediaBox [0 0 20 10] >>"};
    FPDF_DOCUMENT doc = Open(HandWrittenPdf(objects));
    ASSERT_EQ(FPDF_GetPageCount(doc), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FPDF_GetPageWidth(Page(doc, i)), 10.0 * (i + 1));
}

TEST_F(EngineTest, PageWhoseParentsLoopFailsAlone) {
    // The first page names itself as its parent, so MuPDF gives up on it part way through the load;
    // the other page of the mapped tree still loads. The sanitizer build checks that the failed
    // loads leave nothing of the page behind.
    FPDF_DOCUMENT doc = Open(HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                             "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >>",
                                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 10] >>"}));
    ASSERT_EQ(FPDF_GetPageCount(doc), 2);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Page(doc, 0), nullptr);
        EXPECT_EQ(FPDF_GetPageWidth(Page(doc, 1)), 20.0);
    }
}

TEST_F(EngineTest, DirectPageDictionariesInKidsAreRead) {
    // Kids holding the dictionaries themselves, a page and a node with a page in it, beside a reference.
    auto page = [](int width, const std::string& contents) {
        return "<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " 100] /Contents " + contents +
               " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
    };
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [" + page(100, "4") + " << /Type /Pages /Count 1 /Kids [" + page(200, "5") +
            "] >> 6 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length 36 >>\nstream\nBT /F1 12 Tf 10 50 Td (First) Tj ET\nendstream",
        "<< /Length 37 >>\nstream\nBT /F1 12 Tf 10 50 Td (Second) Tj ET\nendstream",
        page(300, "7"),
        "<< /Length 36 >>\nstream\nBT /F1 12 Tf 10 50 Td (Third) Tj ET\nendstream",
    };
    FPDF_DOCUMENT doc = Open(HandWrittenPdf(objects));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(FPDF_GetPageCount(doc), 3);
    const char* words[] = {"First", "Second", "Third"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FPDF_PAGE p = Page(doc, i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(FPDF_GetPageWidth(p), 100.0 * (i + 1));
        FPDF_TEXTPAGE text = Text(p);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(AllText(text), words[i]);
    }
}

// --- Page size and mapping ----------------------------------------------------------------------

TEST_F(EngineTest, PageSizeFollowsRotateAndCropBox) {
    struct Case {
        const char* page;
        double width, height;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 200 100]", 200, 100},
        {"/MediaBox [0 0 200 100] /Rotate 90", 100, 200},
        {"/MediaBox [0 0 200 100] /Rotate 180", 200, 100},
        {"/MediaBox [0 0 200 100] /Rotate 270", 100, 200},
        {"/MediaBox [0 0 200 100] /Rotate -90", 100, 200},
        {"/MediaBox [0 0 200 100] /CropBox [10 10 110 60]", 100, 50},
        {"/MediaBox [0 0 200 100] /CropBox [10 10 110 60] /Rotate 90", 50, 100},
    };
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (size_t i = 0; i < std::size(cases); ++i) {
        objects.push_back(std::string("<< /Type /Page /Parent 2 0 R ") + cases[i].page + " >>");
        kids += std::to_string(i + 3) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(std::size(cases)) + " >>";
    FPDF_DOCUMENT doc = Open(HandWrittenPdf(objects));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(FPDF_GetPageCount(doc), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].page);
        FPDF_PAGE page = Page(doc, int(i));
        ASSERT_NE(page, nullptr);
        EXPECT_NEAR(FPDF_GetPageWidth(page), cases[i].width, 1e-3);
        EXPECT_NEAR(FPDF_GetPageHeight(page), cases[i].height, 1e-3);
    }
    EXPECT_EQ(FPDF_LoadPage(doc, -1), nullptr);
    EXPECT_EQ(FPDF_LoadPage(doc, int(std::size(cases))), nullptr);
}

TEST_F(EngineTest, PageToDeviceCornersAndRoundTrips) {
    FPDF_PAGE page = Page(Open(BuildOnePage(200, 100, [](FPDF_DOCUMENT, FPDF_PAGE) {})), 0);
    ASSERT_NE(page, nullptr);
    // Box at (10, 20), twice the page size, the page turned clockwise by `rotate` quarter turns.
    struct Case {
        int rotate;
        int origin[2];  // device point of page (0, 0)
        int inner[2];   // device point of page (50, 25)
    };
    const Case cases[] = {
        {0, {10, 220}, {110, 170}},
        {1, {10, 20}, {60, 120}},
        {2, {410, 20}, {310, 70}},
        {3, {210, 420}, {160, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        const int sx = c.rotate % 2 ? 200 : 400, sy = c.rotate % 2 ? 400 : 200;
        int dx = 0, dy = 0;
        ASSERT_TRUE(FPDF_PageToDevice(page, 10, 20, sx, sy, c.rotate, 0, 0, &dx, &dy));
        EXPECT_EQ(dx, c.origin[0]);
        EXPECT_EQ(dy, c.origin[1]);
        ASSERT_TRUE(FPDF_PageToDevice(page, 10, 20, sx, sy, c.rotate, 50, 25, &dx, &dy));
        EXPECT_EQ(dx, c.inner[0]);
        EXPECT_EQ(dy, c.inner[1]);
        for (double px = 0; px <= 200; px += 13.7) {
            for (double py = 0; py <= 100; py += 9.1) {
                double bx = 0, by = 0;
                ASSERT_TRUE(FPDF_PageToDevice(page, 10, 20, sx, sy, c.rotate, px, py, &dx, &dy));
                ASSERT_TRUE(FPDF_DeviceToPage(page, 10, 20, sx, sy, c.rotate, dx, dy, &bx, &by));
                EXPECT_NEAR(bx, px, 0.5) << py;  // one pixel is half a point here
                EXPECT_NEAR(by, py, 0.5) << px;
            }
        }
    }
    int dx = 0, dy = 0;
    double px = 0, py = 0;
    EXPECT_FALSE(FPDF_PageToDevice(nullptr, 0, 0, 10, 10, 0, 1, 1, &dx, &dy));
    EXPECT_FALSE(FPDF_DeviceToPage(page, 0, 0, 0, 0, 0, 1, 1, &px, &py)) << "an empty box has no inverse";
}

// --- Rendering ----------------------------------------------------------------------------------

struct Pixel {
    int b, g, r, a;
};

Pixel At(FPDF_BITMAP bitmap, int x, int y) {
    const auto* p = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bitmap)) +
                    size_t(y) * size_t(FPDFBitmap_GetStride(bitmap)) + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

FPDF_BITMAP WhiteBitmap(int w, int h) {
    FPDF_BITMAP bitmap = FPDFBitmap_Create(w, h, 1);
    EXPECT_NE(bitmap, nullptr);
    EXPECT_TRUE(FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFF));
    return bitmap;
}

TEST_F(EngineTest, BitmapCreateAndFill) {
    EXPECT_EQ(FPDFBitmap_Create(0, 10, 1), nullptr);
    EXPECT_EQ(FPDFBitmap_Create(10, -1, 1), nullptr);
    EXPECT_EQ(FPDFBitmap_Create(1 << 20, 1 << 20, 1), nullptr);
    FPDF_BITMAP bitmap = FPDFBitmap_Create(7, 5, 1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(FPDFBitmap_GetStride(bitmap), 28);
    EXPECT_TRUE(FPDFBitmap_FillRect(bitmap, -3, 2, 5, 100, 0x80112233));  // clipped to x 0..1, y 2..4
    const Pixel in = At(bitmap, 1, 4), out = At(bitmap, 2, 2), above = At(bitmap, 0, 1);
    EXPECT_EQ((std::vector<int>{in.b, in.g, in.r, in.a}), (std::vector<int>{0x33, 0x22, 0x11, 0x80}));
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(above.a, 0);
    FPDFBitmap_Destroy(bitmap);
}

TEST_F(EngineTest, RendersFilledRectangleAtEachRotation) {
    // A black square near the page's bottom-left corner on a 200 by 100 page.
    FPDF_PAGE page =
        Page(Open(BuildOnePage(200, 100, [](FPDF_DOCUMENT, FPDF_PAGE p) { AddRect(p, 10, 10, 60, 40); })), 0);
    ASSERT_NE(page, nullptr);
    struct Case {
        int rotate;
        int inside[2];   // device pixel of page point (35, 25)
        int outside[2];  // device pixel of page point (150, 70)
    };
    const Case cases[] = {
        {0, {35, 75}, {150, 30}}, {1, {25, 35}, {70, 150}}, {2, {165, 25}, {50, 70}}, {3, {75, 165}, {30, 50}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        const int w = c.rotate % 2 ? 100 : 200, h = c.rotate % 2 ? 200 : 100;
        FPDF_BITMAP bitmap = WhiteBitmap(w, h);
        FPDF_RenderPageBitmap(bitmap, page, 0, 0, w, h, c.rotate,
                              FPDF_ANNOT | FPDF_LCD_TEXT | FPDF_RENDER_FORCEHALFTONE);
        const Pixel in = At(bitmap, c.inside[0], c.inside[1]), out = At(bitmap, c.outside[0], c.outside[1]);
        EXPECT_EQ((std::vector<int>{in.b, in.g, in.r, in.a}), (std::vector<int>{0, 0, 0, 255}));
        EXPECT_EQ((std::vector<int>{out.b, out.g, out.r, out.a}), (std::vector<int>{255, 255, 255, 255}));
        FPDFBitmap_Destroy(bitmap);
    }
    // A box larger than the bitmap and partly off it is clipped; the visible part is drawn.
    // Device point = (-20 + 2x, 50 - 2y) for page point (x, y).
    FPDF_BITMAP shifted = WhiteBitmap(50, 50);
    FPDF_RenderPageBitmap(shifted, page, -20, -150, 400, 200, 0, 0);
    EXPECT_EQ(At(shifted, 20, 10).r, 0) << "page (20, 20) is in the square";
    EXPECT_EQ(At(shifted, 49, 49).r, 255) << "device (49, 49) is page (34.5, 5.5), below the square";
    FPDFBitmap_Destroy(shifted);
}

TEST_F(EngineTest, PagesRenderAgainAfterManyOthers) {
    // Page i has a black square whose left edge lies at 4 i points; only recent pages keep a cached drawing.
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    for (int i = 0; i < 40; ++i) {
        FPDF_PAGE page = FPDFPage_New(doc, i, 200, 100);
        AddRect(page, 4.0f * float(i), 40, 4.0f * float(i) + 3, 60);
        FPDFPage_GenerateContent(page);
        FPDF_ClosePage(page);
    }
    FPDF_DOCUMENT back = Open(Save(doc).data);
    FPDF_CloseDocument(doc);
    ASSERT_NE(back, nullptr);
    std::vector<FPDF_PAGE> pages;
    for (int i = 0; i < 40; ++i) pages.push_back(Page(back, i));
    // The first page's engine page was let go while the others loaded; its text comes back all the same.
    FPDF_TEXTPAGE text = FPDFText_LoadPage(pages[0]);
    EXPECT_NE(text, nullptr);
    FPDFText_ClosePage(text);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(pages[size_t(i)], nullptr);
            FPDF_BITMAP bitmap = WhiteBitmap(200, 100);
            FPDF_RenderPageBitmap(bitmap, pages[size_t(i)], 0, 0, 200, 100, 0, FPDF_ANNOT);
            EXPECT_EQ(At(bitmap, 4 * i + 1, 50).r, 0);
            EXPECT_EQ(At(bitmap, (4 * i + 100) % 200, 50).r, 255);
            FPDFBitmap_Destroy(bitmap);
        }
    }
}

// --- Page budget --------------------------------------------------------------------------------

// Restores the engine's limits when a test that lowered them ends.
struct Limits {
    Limits(long operations, long textMs, long drawMs, size_t pageBytes) {
        FPDF_SetPageLimits(operations, textMs, drawMs, pageBytes, 0);
    }
    ~Limits() { FPDF_SetPageLimits(0, 0, 0, 0, 0); }
};

// Draws the page at 1 pixel a point into a white bitmap; why the drawing fell short, and whether the
// pixel of page point (12, 12) came out black.
std::pair<int, bool> DrawAtOneToOne(FPDF_PAGE page) {
    const int w = int(FPDF_GetPageWidth(page)), h = int(FPDF_GetPageHeight(page));
    FPDF_BITMAP bitmap = WhiteBitmap(w, h);
    FPDF_RenderPageBitmap(bitmap, page, 0, 0, w, h, 0, FPDF_ANNOT);
    const bool black = At(bitmap, 12, h - 12).r == 0;
    FPDFBitmap_Destroy(bitmap);
    return {FPDF_GetRenderFailure(page), black};
}

TEST_F(EngineTest, PageBudgetStopsTextAndDrawing) {
    // Form bombs of 12^3 rectangles or one-glyph texts at (10, 10), each a few operations more than
    // the budget lowered to 1,000 allows; and with 1,000^3 drawings against the time budget alone (the
    // run would take minutes).
    struct Case {
        const char* name;
        int fanout;
        bool text;
        long operations, milliseconds;
    };
    const Case cases[] = {
        {"rectangles past the operations", 12, false, 1000, 0},
        {"texts past the operations", 12, true, 1000, 0},
        {"rectangles past the time", 1000, false, 1L << 40, 100},
        {"texts past the time", 1000, true, 1L << 40, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Limits limits(c.operations, c.milliseconds, c.milliseconds, 0);
        FPDF_PAGE page = Page(Open(hostile::FormBombPdf(c.fanout, c.text)), 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Text(page), nullptr);
        EXPECT_EQ(FPDFText_GetPageFailure(page), FPDF_PAGEWORK_BUDGET);
        long operations = 0, ms = 0;
        FPDF_GetPageWork(page, &operations, &ms, nullptr);
        if (c.milliseconds == 0) {
            EXPECT_LT(operations, 2 * c.operations);
        }
        EXPECT_EQ(Text(page), nullptr) << "a page whose text failed is not read again";
        // The drawing shows what was recorded before the budget ran out.
        const auto [failure, black] = DrawAtOneToOne(page);
        EXPECT_EQ(failure, FPDF_PAGEWORK_BUDGET);
        EXPECT_EQ(black, !c.text);
    }
    // Within the budget the same page reads and draws whole.
    FPDF_PAGE page = Page(Open(hostile::FormBombPdf(12, true)), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(Text(page), nullptr);
    EXPECT_EQ(FPDFText_GetPageFailure(page), FPDF_PAGEWORK_DONE);
    EXPECT_EQ(DrawAtOneToOne(page).first, FPDF_PAGEWORK_DONE);
}

TEST_F(EngineTest, PageThatNeedsTooMuchMemoryFailsAlone) {
    // 60,000 glyphs need far more than 256 KB for their text and their drawing; the page fails, the
    // engine goes on. Time is left at an hour, so that only the memory cap can stop the page, however
    // slow the machine or the build.
    const std::string glyphs = hostile::GlyphPagePdf(60000);
    constexpr long kHour = 3'600'000;
    {
        const Limits limits(0, kHour, kHour, size_t(256) << 10);
        FPDF_PAGE page = Page(Open(glyphs), 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Text(page), nullptr);
        EXPECT_EQ(FPDFText_GetPageFailure(page), FPDF_PAGEWORK_MEMORY);
        EXPECT_EQ(DrawAtOneToOne(page).first, FPDF_PAGEWORK_MEMORY);
        EXPECT_EQ(AllText(TextOf(TwoLinePdf())), "Foo bar\r\nbaz FOO aaaa") << "another page is read as ever";
    }
    // Without the memory cap the same page is read whole.
    const Limits noMemoryCap(0, kHour, kHour, 0);
    FPDF_PAGE page = Page(Open(glyphs), 0);
    ASSERT_NE(page, nullptr);
    FPDF_TEXTPAGE text = Text(page);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(FPDFText_CountChars(text), 60000 + 2 * 59) << "the glyphs and a CR LF between their 60 lines";
    size_t bytes = 0;
    FPDF_GetPageWork(page, nullptr, nullptr, &bytes);
    EXPECT_GT(bytes, size_t(256) << 10);
}

// A page of 200 by 200 points covered by one side x side grey image (Flate), then `after`. The image
// is light: a smooth pattern (which compresses well) or noise (which does not).
std::string ImagePagePdf(int side, const std::string& after, bool noise = false) {
    std::vector<unsigned char> samples(size_t(side) * size_t(side));
    unsigned int state = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1103515245u + 12345u;
        samples[i] = static_cast<unsigned char>(noise ? 200 + (state >> 16) % 56 : 200 + (i % size_t(side) + i / size_t(side)) % 56);
    }
    uLongf size = compressBound(uLong(samples.size()));
    std::string data(size, '\0');
    compress2(reinterpret_cast<Bytef*>(data.data()), &size, samples.data(), uLong(samples.size()), 6);
    data.resize(size);
    const std::string dims = std::to_string(side);
    const std::string contents = "q 200 0 0 200 0 0 cm /Im Do Q\n" + after;
    return HandWrittenPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im 5 0 R >> "
        "/Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
        hostile::Stream("", contents),
        hostile::Stream("/Type /XObject /Subtype /Image /Width " + dims + " /Height " + dims +
                            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                        data),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// Pauses before every operation that draws after the first of a call.
FPDF_BOOL AlwaysPause(IFSDK_PAUSE*) { return 1; }

TEST_F(EngineTest, DrawingInManyCallsEndsAsOneDrawingDoneAtOnce) {
    // Paths, texts, an image and clips (on whole pixels, as a resumed drawing can differ only along a
    // clip's soft edge) in several colours, over the page.
    std::string ops = "q 10 10 180 180 re W n\n";
    for (int i = 0; i < 40; ++i)
        ops += std::to_string(i % 3) + " 0.5 0 rg " + std::to_string(5 * i) + " " + std::to_string(3 * i) +
               " 60 8 re f\n";
    ops += "BT /F1 14 Tf 20 150 Td (PAUSED AND RESUMED) Tj ET\nq 50 50 100 100 re W n 0 0 1 RG 4 w 0 0 m 200 200 l S Q\nQ\n";
    FPDF_PAGE page = Page(Open(ImagePagePdf(300, ops)), 0);
    ASSERT_NE(page, nullptr);
    FPDF_BITMAP once = WhiteBitmap(200, 200);
    FPDF_RenderPageBitmap(once, page, 0, 0, 200, 200, 0, FPDF_ANNOT);
    ASSERT_EQ(FPDF_GetRenderFailure(page), FPDF_PAGEWORK_DONE);

    FPDF_BITMAP bit = WhiteBitmap(200, 200);
    IFSDK_PAUSE pause{1, AlwaysPause, nullptr};
    int calls = 1;
    int status = FPDF_RenderPageBitmap_Start(bit, page, 0, 0, 200, 200, 0, FPDF_ANNOT, &pause);
    while (status == FPDF_RENDER_TOBECONTINUED && calls < 1000) {
        EXPECT_EQ(FPDF_GetRenderFailure(page), FPDF_PAGEWORK_DONE) << "a paused drawing has not failed";
        status = FPDF_RenderPage_Continue(page, &pause);
        ++calls;
    }
    FPDF_RenderPage_Close(page);
    EXPECT_EQ(status, FPDF_RENDER_DONE);
    EXPECT_EQ(FPDF_GetRenderFailure(page), FPDF_PAGEWORK_DONE);
    EXPECT_EQ(calls, 43) << "a call for each operation that draws: the image, 40 rectangles, a text, a line";
    const auto* a = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(once));
    const auto* b = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bit));
    EXPECT_TRUE(std::equal(a, a + 200 * 200 * 4, b));
    EXPECT_EQ(FPDF_RenderPage_Continue(page, &pause), FPDF_RENDER_FAILED) << "nothing to go on with once closed";
    FPDFBitmap_Destroy(once);
    FPDFBitmap_Destroy(bit);
}

TEST_F(EngineTest, DrawingIsPartialOnlyWhenItStoppedBeforeItsEnd) {
    // Drawing time lowered to 1 ms of processor time. Decoding the image alone takes far longer: the
    // time runs out while it decodes, yet nothing is left out. 729,000 rectangles (a form bomb within
    // the operations) take far longer still, and the drawing stops before its end.
    struct Case {
        const char* name;
        std::string pdf;
        int failure;
        int x, y;  // a pixel that the drawing makes other than white (the page fills 200 by 200)
    };
    const Case cases[] = {
        {"an image whose decoding outlasts the time", ImagePagePdf(2000, "", true), FPDF_PAGEWORK_DONE, 100, 100},
        {"rectangles that outlast it", hostile::FormBombPdf(90, false), FPDF_PAGEWORK_BUDGET, 4, 196},
    };
    const Limits limits(0, 0, 1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FPDF_PAGE page = Page(Open(c.pdf), 0);
        ASSERT_NE(page, nullptr);
        FPDF_BITMAP bitmap = WhiteBitmap(200, 200);
        FPDF_RenderPageBitmap(bitmap, page, 0, 0, 200, 200, 0, FPDF_ANNOT);
        EXPECT_EQ(FPDF_GetRenderFailure(page), c.failure);
        EXPECT_NE(At(bitmap, c.x, c.y).r, 255) << "drawn as far as it got";
        FPDFBitmap_Destroy(bitmap);
    }
}

TEST_F(EngineTest, RefusalThatMuPdfGetsPastByEmptyingItsCacheIsNoFailure) {
    // Two pages of one 2,000 by 2,000 image each, drawn one after the other at full size: MuPDF keeps
    // the first image, decoded, in its cache. The ceiling leaves room for the second only once that
    // cache is emptied, which MuPDF does when an allocation is refused, and asks again.
    FPDF_PAGE first = Page(Open(ImagePagePdf(2000, "")), 0);
    FPDF_PAGE second = Page(Open(ImagePagePdf(2000, "0 0 0 rg 0 0 20 20 re f")), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    FPDF_BITMAP bitmap = WhiteBitmap(2000, 2000);
    FPDF_RenderPageBitmap(bitmap, first, 0, 0, 2000, 2000, 0, FPDF_ANNOT);
    ASSERT_EQ(FPDF_GetRenderFailure(first), FPDF_PAGEWORK_DONE);
    size_t drawingBytes = 0;
    FPDF_GetPageWork(first, nullptr, nullptr, &drawingBytes);
    const size_t decodedImage = 2000 * 2000;
    ASSERT_GT(drawingBytes, decodedImage);
    // The second page needs what the first did; with the first image still held there is room for
    // only half of that image again.
    const size_t ceiling = FPDF_GetMemoryHeld() + drawingBytes - decodedImage / 2;
    FPDF_SetPageLimits(0, 0, 0, 0, ceiling);
    FPDFBitmap_FillRect(bitmap, 0, 0, 2000, 2000, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bitmap, second, 0, 0, 2000, 2000, 0, FPDF_ANNOT);
    FPDF_SetPageLimits(0, 0, 0, 0, 0);
    EXPECT_EQ(FPDF_GetRenderFailure(second), FPDF_PAGEWORK_DONE);
    EXPECT_EQ(At(bitmap, 50, 1990).r, 0) << "the rectangle after the image";
    EXPECT_GE(At(bitmap, 1000, 1000).r, 200) << "the image";
    FPDFBitmap_Destroy(bitmap);
}

TEST_F(EngineTest, MemoryCeilingComesFromTheMachine) {
    const long physical = sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE);
    EXPECT_LE(FPDF_GetMemoryCeiling(), size_t(physical));
    EXPECT_GE(FPDF_GetMemoryCeiling(), size_t(physical) / 8) << "unless a control group allows less";
    // Under an address-space limit, half of it (the sanitizers reserve far more address space than
    // any limit a test could set, so only the plain build can show it).
#if !defined(__SANITIZE_ADDRESS__)
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};
        setrlimit(RLIMIT_AS, &limit);
        FPDF_SetPageLimits(0, 0, 0, 0, 0);
        _exit(FPDF_GetMemoryCeiling() == size_t(2) << 30 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

TEST_F(EngineTest, AnnotationsDrawOnlyWithTheAnnotFlag) {
    const std::string appearance = "0 0 0 rg 0 0 40 40 re f";
    FPDF_DOCUMENT doc = Open(HandWrittenPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 5 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length " + std::to_string(appearance.size()) +
            " >>\nstream\n" + appearance + "\nendstream",
    }));
    FPDF_PAGE page = Page(doc, 0);
    ASSERT_NE(page, nullptr);
    // The text page reads the contents alone; reading it first must not leave a drawing without the
    // annotation to the renders that want it.
    EXPECT_EQ(FPDFText_CountChars(Text(page)), 0);
    // Alternating flags also switches the page's cached drawing each time.
    for (int flags : {FPDF_ANNOT, 0, FPDF_ANNOT}) {
        SCOPED_TRACE(flags);
        FPDF_BITMAP bitmap = WhiteBitmap(100, 100);
        FPDF_RenderPageBitmap(bitmap, page, 0, 0, 100, 100, 0, flags);
        EXPECT_EQ(At(bitmap, 30, 70).r, flags ? 0 : 255);  // page (30, 30)
        FPDFBitmap_Destroy(bitmap);
    }
}

TEST_F(EngineTest, TextPageReadFirstLeavesTheRasterUnchanged) {
    // Reading the text page first interprets the page once for text and drawing; the pixels are those
    // of a page drawn without reading its text.
    const std::string bytes = BuildOnePage(300, 200, [](FPDF_DOCUMENT doc, FPDF_PAGE p) {
        AddPath(p, {{10, 10}, {290, 190}, {150, 20}, {40, 170}}, FPDF_FILLMODE_NONE, true, 200, 90);
        AddRect(p, 100, 60, 180, 120, FPDF_FILLMODE_WINDING, 128, 255);
        AddText(doc, p, "Foo bar 10k", 18, Translate(30, 90));
    });
    auto raster = [&](bool textFirst) {
        FPDF_PAGE page = Page(Open(bytes), 0);
        EXPECT_NE(page, nullptr);
        if (textFirst) {
            EXPECT_EQ(AllText(Text(page)), "Foo bar 10k");
        }
        FPDF_BITMAP bitmap = WhiteBitmap(333, 222);
        FPDF_RenderPageBitmap(bitmap, page, -7, 3, 345, 230, 0, FPDF_ANNOT | FPDF_LCD_TEXT);
        const auto* p = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bitmap));
        std::vector<unsigned char> pixels(p, p + size_t(FPDFBitmap_GetStride(bitmap)) * 222);
        FPDFBitmap_Destroy(bitmap);
        return pixels;
    };
    const std::vector<unsigned char> plain = raster(false);
    EXPECT_TRUE(plain == raster(true));
    EXPECT_NE(std::count(plain.begin(), plain.end(), 255), long(plain.size())) << "something is drawn";

    // The text still comes from interpreting the page, not from the drawing, which leaves out text
    // that a clip hides entirely.
    const std::string hidden = "q 0 0 10 10 re W n BT /F1 12 Tf 50 600 Td (clipped away) Tj ET Q";
    FPDF_PAGE clipped = Page(Open(HandWrittenPdf({
                                 "<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                                 "<< /Length " + std::to_string(hidden.size()) + " >>\nstream\n" + hidden +
                                     "\nendstream",
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                             })),
                             0);
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(AllText(Text(clipped)), "clipped away");
}

TEST_F(EngineTest, FillModesAndAlpha) {
    const std::string bytes = BuildOnePage(300, 100, [](FPDF_DOCUMENT, FPDF_PAGE p) {
        // A square with a smaller one inside, both counter-clockwise, as one path (the second subpath
        // starts at the first one's start after the close): the hole stays only with even-odd.
        for (int column = 0; column < 2; ++column) {
            const float dx = column * 100.0f;
            FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(dx + 10, 10);
            for (auto [x, y] : {std::pair{90.f, 10.f}, {90.f, 90.f}, {10.f, 90.f}}) FPDFPath_LineTo(path, dx + x, y);
            FPDFPath_Close(path);
            for (auto [x, y] :
                 {std::pair{30.f, 30.f}, {70.f, 30.f}, {70.f, 70.f}, {30.f, 70.f}, {30.f, 30.f}, {10.f, 10.f}})
                FPDFPath_LineTo(path, dx + x, y);
            FPDFPageObj_SetFillColor(path, 0, 0, 0, 255);
            FPDFPath_SetDrawMode(path, column == 0 ? FPDF_FILLMODE_ALTERNATE : FPDF_FILLMODE_WINDING, 0);
            FPDFPage_InsertObject(p, path);
        }
        AddRect(p, 210, 10, 290, 90, FPDF_FILLMODE_WINDING, 128, 255);  // half-transparent red
    });
    FPDF_PAGE page = Page(Open(bytes), 0);
    ASSERT_NE(page, nullptr);
    FPDF_BITMAP bitmap = WhiteBitmap(300, 100);
    FPDF_RenderPageBitmap(bitmap, page, 0, 0, 300, 100, 0, FPDF_ANNOT);
    EXPECT_EQ(At(bitmap, 50, 50).r, 255) << "even-odd leaves the hole";
    EXPECT_EQ(At(bitmap, 20, 50).r, 0);
    EXPECT_EQ(At(bitmap, 150, 50).r, 0) << "non-zero winding fills it";
    const Pixel half = At(bitmap, 250, 50);
    EXPECT_EQ(half.r, 255);
    EXPECT_NEAR(half.g, 127, 2);
    EXPECT_NEAR(half.b, 127, 2);
    FPDFBitmap_Destroy(bitmap);
}

// --- Text ---------------------------------------------------------------------------------------

struct Found {
    int index, count;
    bool operator==(const Found&) const = default;
};

std::vector<Found> FindAll(FPDF_TEXTPAGE text, const std::string& query, unsigned long flags, int start) {
    std::vector<Found> found;
    FPDF_SCHHANDLE search = FPDFText_FindStart(text, Wide(query).data(), flags, start);
    EXPECT_NE(search, nullptr);
    while (FPDFText_FindNext(search))
        found.push_back({FPDFText_GetSchResultIndex(search), FPDFText_GetSchCount(search)});
    FPDFText_FindClose(search);
    return found;
}

TEST_F(EngineTest, CharactersBoxesAndLineBreaks) {
    FPDF_TEXTPAGE text = TextOf(TwoLinePdf());
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(AllText(text), "Foo bar\r\nbaz FOO aaaa");
    const int n = FPDFText_CountChars(text);
    EXPECT_EQ(FPDFText_GetUnicode(text, 0), unsigned('F'));
    EXPECT_EQ(FPDFText_GetUnicode(text, 7), 0x0Du);
    EXPECT_EQ(FPDFText_GetUnicode(text, 8), 0x0Au);
    EXPECT_EQ(FPDFText_GetUnicode(text, n), 0u);
    double prevLeft = 0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        double l, r, b, t;
        ASSERT_TRUE(FPDFText_GetCharBox(text, i, &l, &r, &b, &t));
        if (i == 7 || i == 8) {
            EXPECT_EQ(l, r) << "line breaks have empty boxes";
            continue;
        }
        const double baseline = i < 7 ? 700 : 680;
        EXPECT_LT(b, baseline);
        EXPECT_GT(t, baseline + 6);
        EXPECT_LT(t - b, 20);
        EXPECT_LT(l, r);
        if (i != 9) {
            EXPECT_GT(l, prevLeft);
        }
        prevLeft = l;
    }
    double l, r, b, t;
    EXPECT_FALSE(FPDFText_GetCharBox(text, n, &l, &r, &b, &t));
    EXPECT_FALSE(FPDFText_GetCharBox(text, -1, &l, &r, &b, &t));
    unsigned short part[4] = {9, 9, 9, 9};
    EXPECT_EQ(FPDFText_GetText(text, 4, 3, part), 4);
    EXPECT_EQ(Narrow({part, part + 4}), "bar");
    EXPECT_EQ(FPDFText_GetText(text, n - 2, 10, part), 3) << "a range past the end is cut";
    EXPECT_EQ(FPDFText_GetText(text, n, 1, part), 0);
    EXPECT_EQ(FPDFText_CountChars(nullptr), -1);
}

TEST_F(EngineTest, LatinOneBytesAndRotatedText) {
    std::string bytes;
    for (int c = 0x20; c <= 0x7E; ++c) bytes += char(c);
    for (int c = 0xA0; c <= 0xFF; ++c) bytes += char(c);
    FPDF_TEXTPAGE text = TextOf(BuildOnePage(2000, 300, [&](FPDF_DOCUMENT doc, FPDF_PAGE page) {
        AddText(doc, page, bytes, 10, Translate(10, 250));
        AddText(doc, page, "UP", 20, FS_MATRIX{0, 1, -1, 0, 100, 20});  // turned 90 degrees counter-clockwise
    }));
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(FPDFText_CountChars(text), int(bytes.size()) + 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(FPDFText_GetUnicode(text, int(i)), unsigned(static_cast<unsigned char>(bytes[i]))) << i;
    // Case folding covers Latin-1 letters: E acute finds both its capital and its small form.
    EXPECT_EQ(FindAll(text, "\xC9", 0, 0).size(), 2u);
    EXPECT_EQ(FindAll(text, "\xC9", FPDF_MATCHCASE, 0).size(), 1u);
    const int u = int(bytes.size()) + 2;
    double l0, r0, b0, t0, l1, r1, b1, t1;
    ASSERT_TRUE(FPDFText_GetCharBox(text, u, &l0, &r0, &b0, &t0));
    ASSERT_TRUE(FPDFText_GetCharBox(text, u + 1, &l1, &r1, &b1, &t1));
    EXPECT_EQ(FPDFText_GetUnicode(text, u), unsigned('U'));
    EXPECT_GT(b1, b0) << "the text runs upwards";
    EXPECT_LT(l0, 100);
    EXPECT_GT(r0, 80);
    EXPECT_NEAR(b0, 20, 1);
}

TEST_F(EngineTest, TextOnRotatedPageUsesDisplayedSpace) {
    // User space (20, 30) on a 200 by 100 page turned clockwise shows at (30, 180) of the 100 by 200 page.
    FPDF_DOCUMENT doc =
        Open(HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R >> >> >>",
                             "<< /Length 36 >>\nstream\nBT /F1 12 Tf 20 30 Td (AB) Tj ET\n\nendstream",
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    ASSERT_NE(doc, nullptr);
    FPDF_PAGE page = Page(doc, 0);
    FPDF_TEXTPAGE text = Text(page);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(FPDFText_CountChars(text), 2);
    double l, r, b, t;
    ASSERT_TRUE(FPDFText_GetCharBox(text, 0, &l, &r, &b, &t));
    EXPECT_LT(l, 30);
    EXPECT_GT(r, 30);
    EXPECT_NEAR(t, 180, 1);
    EXPECT_LT(b, 175);
}

TEST_F(EngineTest, SearchFoldsCaseAndMatchesBlanksAcrossLines) {
    FPDF_TEXTPAGE text = TextOf(TwoLinePdf());  // "Foo bar\r\nbaz FOO aaaa"
    ASSERT_NE(text, nullptr);
    struct Case {
        const char* query;
        unsigned long flags;
        int start;
        std::vector<Found> expected;
    };
    const Case cases[] = {
        {"foo", 0, 0, {{0, 3}, {13, 3}}},
        {"FOO", FPDF_MATCHCASE, 0, {{13, 3}}},
        {"foo", 0, 10, {{13, 3}}},
        {"bar baz", 0, 0, {{4, 8}}},       // the blank matches the line break
        {"bar   baz", 0, 0, {{4, 8}}},     // a run of blanks in the query is one blank
        {"aa", 0, 0, {{17, 2}, {19, 2}}},  // resumes after each occurrence: no overlaps
        {"fo", FPDF_MATCHWHOLEWORD, 0, {}},
        {"foo", FPDF_MATCHWHOLEWORD, 0, {{0, 3}, {13, 3}}},
        {"barbaz", 0, 0, {}},
        {"", 0, 0, {}},
        {"aaaaa", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(FindAll(text, c.query, c.flags, c.start), c.expected);
    }
    EXPECT_EQ(FPDFText_FindStart(nullptr, Wide("a").data(), 0, 0), nullptr);
}

TEST_F(EngineTest, RectanglesOnePerLine) {
    FPDF_TEXTPAGE text = TextOf(TwoLinePdf());
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(FPDFText_CountRects(text, 4, 8), 2);  // "bar\r\nbaz"
    double l, t, r, b;
    ASSERT_TRUE(FPDFText_GetRect(text, 0, &l, &t, &r, &b));
    double cl, cr, cb, ct;
    ASSERT_TRUE(FPDFText_GetCharBox(text, 4, &cl, &cr, &cb, &ct));
    EXPECT_EQ(l, cl);
    ASSERT_TRUE(FPDFText_GetCharBox(text, 6, &cl, &cr, &cb, &ct));
    EXPECT_EQ(r, cr);
    EXPECT_GT(t, 700);
    EXPECT_LT(b, 700);
    ASSERT_TRUE(FPDFText_GetRect(text, 1, &l, &t, &r, &b));
    EXPECT_GT(t, 680);
    EXPECT_LT(b, 680);
    EXPECT_LT(t, 700);
    EXPECT_FALSE(FPDFText_GetRect(text, 2, &l, &t, &r, &b));
    EXPECT_EQ(FPDFText_CountRects(text, 0, -1), 2);
    EXPECT_EQ(FPDFText_CountRects(text, 7, 2), 0) << "line breaks alone give no rectangle";
    EXPECT_EQ(FPDFText_CountRects(text, 100, 1), 0);
    EXPECT_FALSE(FPDFText_GetRect(text, 0, &l, &t, &r, &b));
}

TEST_F(EngineTest, CharIndexAtPosition) {
    FPDF_TEXTPAGE text = TextOf(TwoLinePdf());
    ASSERT_NE(text, nullptr);
    double l, r, b, t;
    ASSERT_TRUE(FPDFText_GetCharBox(text, 13, &l, &r, &b, &t));
    EXPECT_EQ(FPDFText_GetCharIndexAtPos(text, (l + r) / 2, (b + t) / 2, 5, 5), 13);
    const int last = FPDFText_CountChars(text) - 1;
    ASSERT_TRUE(FPDFText_GetCharBox(text, last, &l, &r, &b, &t));
    EXPECT_EQ(FPDFText_GetCharIndexAtPos(text, r + 2, (b + t) / 2, 5, 5), last) << "within the tolerance";
    EXPECT_EQ(FPDFText_GetCharIndexAtPos(text, r + 2, (b + t) / 2, 0, 0), -1);
    EXPECT_EQ(FPDFText_GetCharIndexAtPos(text, 400, 400, 5, 5), -1);
    EXPECT_EQ(FPDFText_GetCharIndexAtPos(nullptr, 0, 0, 5, 5), -3);
}

// --- Writing ------------------------------------------------------------------------------------

TEST_F(EngineTest, PageInsertIndexIsClamped) {
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    ASSERT_NE(doc, nullptr);
    // Widths tell the pages apart: 100 first at the end, 200 at the front, 300 past the end, 400 before -1.
    const std::pair<int, double> inserts[] = {{5, 100}, {0, 200}, {99, 300}, {-1, 400}, {2, 500}};
    for (auto [index, width] : inserts) {
        FPDF_PAGE page = FPDFPage_New(doc, index, width, 50);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(FPDF_GetPageWidth(page), width);
        EXPECT_TRUE(FPDFPage_GenerateContent(page));
        FPDF_ClosePage(page);
    }
    EXPECT_EQ(FPDFPage_New(doc, 0, std::nan(""), 50), nullptr);
    EXPECT_EQ(FPDFPage_New(doc, 0, 100, 0), nullptr);
    EXPECT_EQ(FPDFPage_New(doc, 0, INFINITY, 50), nullptr);
    EXPECT_EQ(FPDFPage_New(doc, 0, 100, 3e9), nullptr) << "a height no reader holds";
    const Sink sink = Save(doc);
    FPDF_CloseDocument(doc);
    // Every page names its parent (qpdf's QDF form writes one key per line).
    std::string qdf;
    if (FILE* pipe = popen(("qpdf --qdf --object-streams=disable " + WriteFile(sink.data) + " -").c_str(), "r")) {
        char block[4096];
        for (size_t n; (n = fread(block, 1, sizeof block, pipe)) > 0;) qdf.append(block, n);
        pclose(pipe);
    }
    size_t parents = 0;
    for (size_t at = qdf.find("/Parent "); at != std::string::npos; at = qdf.find("/Parent ", at + 1)) ++parents;
    EXPECT_EQ(parents, 5u);
    FPDF_DOCUMENT back = Open(sink.data);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(FPDF_GetPageCount(back), 5);
    const double expected[] = {400, 200, 500, 100, 300};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(FPDF_GetPageWidth(Page(back, i)), expected[i]) << i;
}

TEST_F(EngineTest, SaveWritesBlocksAndReportsFailure) {
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    FPDF_PAGE page = FPDFPage_New(doc, 0, 1000, 1000);
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < 20000; ++i)  // enough content for several blocks even compressed
        AddPath(page, {{float(i % 997), float(i % 991)}, {float((i * 7) % 983), float((i * 13) % 977)}},
                FPDF_FILLMODE_NONE, false);
    // Non-finite input never reaches the file as nan or inf.
    FPDF_PAGEOBJECT bad = FPDFPageObj_CreateNewPath(std::nanf(""), 1);
    FPDFPath_LineTo(bad, INFINITY, 2);
    FPDFPath_SetDrawMode(bad, FPDF_FILLMODE_NONE, 1);
    FPDFPage_InsertObject(page, bad);
    FPDFPage_InsertObject(page, bad);  // a second insertion is ignored, not owned twice
    const FS_MATRIX nanMatrix{std::nanf(""), 0, 0, 1, 0, 0};
    EXPECT_FALSE(FPDFPageObj_SetMatrix(bad, &nanMatrix));
    EXPECT_FALSE(FPDFPageObj_SetStrokeWidth(bad, -1));
    EXPECT_FALSE(FPDFPageObj_SetFillColor(bad, 256, 0, 0, 0));
    EXPECT_FALSE(FPDFPath_SetDrawMode(bad, 3, 0));
    EXPECT_TRUE(FPDFPage_GenerateContent(page));
    FPDF_ClosePage(page);
    const Sink sink = Save(doc);
    EXPECT_GT(sink.blocks, 1);
    EXPECT_EQ(sink.data.compare(0, 5, "%PDF-"), 0);
    EXPECT_EQ(sink.data.find("nan"), std::string::npos);
    EXPECT_TRUE(Save(doc, true).data.empty()) << "a failing sink fails the save";
    FPDF_CloseDocument(doc);
    FPDF_DOCUMENT back = Open(sink.data);
    ASSERT_NE(back, nullptr);
    FPDF_PAGE backPage = Page(back, 0);
    ASSERT_NE(backPage, nullptr);
    FPDF_BITMAP bitmap = WhiteBitmap(100, 100);
    FPDF_RenderPageBitmap(bitmap, backPage, 0, 0, 100, 100, 0, 0);
    FPDFBitmap_Destroy(bitmap);
}

TEST_F(EngineTest, StandardFontsAndTextObjects) {
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    ASSERT_NE(doc, nullptr);
    FPDF_FONT helvetica = FPDFText_LoadStandardFont(doc, "Helvetica");
    EXPECT_NE(helvetica, nullptr);
    EXPECT_EQ(FPDFText_LoadStandardFont(doc, "Helvetica"), helvetica);
    EXPECT_NE(FPDFText_LoadStandardFont(doc, "Times-Bold"), nullptr);
    EXPECT_EQ(FPDFText_LoadStandardFont(doc, "Comic Sans"), nullptr);
    EXPECT_EQ(FPDFPageObj_CreateTextObj(doc, nullptr, 10), nullptr);
    FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(0, 0);
    EXPECT_FALSE(FPDFText_SetText(path, Wide("x").data()));
    FPDF_PAGE page = FPDFPage_New(doc, 0, 200, 100);
    FPDFPage_InsertObject(page, path);
    // Characters outside one byte: WinAnsi's euro sign has a code, U+0100 has none and is dropped.
    FPDF_PAGEOBJECT text = FPDFPageObj_CreateTextObj(doc, helvetica, 12);
    const unsigned short units[] = {'(', 0x20AC, 0x0100, ')', '\\', 0};
    EXPECT_TRUE(FPDFText_SetText(text, units));
    const FS_MATRIX m = Translate(10, 50);
    EXPECT_TRUE(FPDFPageObj_SetMatrix(text, &m));
    EXPECT_TRUE(FPDFPageObj_SetFillColor(text, 0, 0, 255, 100));
    FPDFPage_InsertObject(page, text);
    EXPECT_TRUE(FPDFPage_GenerateContent(page));
    FPDF_ClosePage(page);
    const Sink sink = Save(doc);
    FPDF_CloseDocument(doc);
    FPDF_TEXTPAGE back = TextOf(sink.data);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(FPDFText_CountChars(back), 4);
    EXPECT_EQ(FPDFText_GetUnicode(back, 0), unsigned('('));
    EXPECT_EQ(FPDFText_GetUnicode(back, 1), 0x20ACu);
    EXPECT_EQ(FPDFText_GetUnicode(back, 2), unsigned(')'));
    EXPECT_EQ(FPDFText_GetUnicode(back, 3), unsigned('\\'));
}

// Embedded fonts from the Debian packages fonts-urw-base35 (CFF outlines) and fonts-dejavu-core
// (TrueType outlines): every character reads back as given, also two that share one glyph.
TEST_F(EngineTest, EmbeddedFontsDrawAndReadBackEveryCharacter) {
    const std::string nimbus = ReadFile("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    const std::string dejavu = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const std::string collection = ReadFile("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    ASSERT_FALSE(nimbus.empty() || dejavu.empty() || collection.empty()) << "font packages missing";
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };

    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    ASSERT_NE(doc, nullptr);
    const std::string junk = "this is no font at all";
    EXPECT_EQ(FPDFText_LoadFont(doc, bytes(junk), uint32_t(junk.size()), FPDF_FONT_TRUETYPE, 1), nullptr);
    EXPECT_EQ(FPDFText_LoadFont(doc, bytes(collection), uint32_t(collection.size()), FPDF_FONT_TRUETYPE, 1), nullptr);
    EXPECT_EQ(FPDFText_LoadFont(doc, bytes(nimbus), uint32_t(nimbus.size()), FPDF_FONT_TYPE1, 1), nullptr);
    EXPECT_EQ(FPDFText_LoadFont(doc, bytes(nimbus), uint32_t(nimbus.size()), FPDF_FONT_TRUETYPE, 0), nullptr);
    EXPECT_EQ(FPDFText_LoadFont(doc, nullptr, 10, FPDF_FONT_TRUETYPE, 1), nullptr);
    FPDF_FONT cff = FPDFText_LoadFont(doc, bytes(nimbus), uint32_t(nimbus.size()), FPDF_FONT_TRUETYPE, 1);
    FPDF_FONT trueType = FPDFText_LoadFont(doc, bytes(dejavu), uint32_t(dejavu.size()), FPDF_FONT_TRUETYPE, 1);
    FPDF_FONT helvetica = FPDFText_LoadStandardFont(doc, "Helvetica");
    ASSERT_TRUE(cff && trueType && helvetica);

    // Nimbus Sans has Helvetica's widths; the standard font does not draw U+0100.
    float a = 0, nimbusA = 0, missing = 1;
    EXPECT_TRUE(FPDFFont_GetGlyphWidth(helvetica, 'A', 10, &a));
    EXPECT_TRUE(FPDFFont_GetGlyphWidth(cff, 'A', 10, &nimbusA));
    EXPECT_TRUE(FPDFFont_GetGlyphWidth(helvetica, 0x0100, 10, &missing));
    EXPECT_NEAR(a, 6.67, 0.01);
    EXPECT_NEAR(nimbusA, a, 0.01);
    EXPECT_EQ(missing, 0);

    // Ohm sign and capital omega share a glyph in Nimbus Sans; U+1D538 needs a surrogate pair.
    const std::u16string cffText = u"75\u2126 \u03A9 \u00B5F \u0416";
    const std::u16string trueTypeText = u"\u03A9\u2126 \u00B1 \U0001D538";
    FPDF_PAGE page = FPDFPage_New(doc, 0, 300, 100);
    int y = 70;
    for (const auto& [font, text] : {std::pair{cff, cffText}, std::pair{trueType, trueTypeText}}) {
        FPDF_PAGEOBJECT object = FPDFPageObj_CreateTextObj(doc, font, 12);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(FPDFText_SetText(object, reinterpret_cast<const unsigned short*>(text.c_str())));
        const FS_MATRIX m = Translate(10, float(y));
        EXPECT_TRUE(FPDFPageObj_SetMatrix(object, &m));
        FPDFPage_InsertObject(page, object);
        y -= 40;
    }
    EXPECT_TRUE(FPDFPage_GenerateContent(page));
    FPDF_ClosePage(page);
    const Sink sink = Save(doc);
    FPDF_CloseDocument(doc);
    EXPECT_LT(sink.data.size(), nimbus.size() + dejavu.size() + 20000) << "each program embedded once";

    FPDF_TEXTPAGE back = TextOf(sink.data);
    ASSERT_NE(back, nullptr);
    std::u32string read;
    for (int i = 0; i < FPDFText_CountChars(back); ++i) read += char32_t(FPDFText_GetUnicode(back, i));
    EXPECT_EQ(read, U"75\u2126 \u03A9 \u00B5F \u0416\r\n\u03A9\u2126 \u00B1 \U0001D538");
}

}  // namespace

// --- Scanned pages ------------------------------------------------------------------------------

namespace {

TEST_F(EngineTest, ScannedPagesDrawTheirImageAndReadTheirText) {
    // A strip at 150 dpi, 2500 pixels wide, so that long white runs take the make-up codes too; drawn
    // at the image's own resolution, every pixel is as dark as the drawing says (the JPEG's error
    // stays far from mid-grey).
    for (const scan::Coding coding :
         {scan::Coding::G4, scan::Coding::Jbig2, scan::Coding::GreyFlate, scan::Coding::RgbJpeg}) {
        SCOPED_TRACE(scan::CodingName(coding));
        for (const bool overlay : {false, true}) {
            const scan::ScanPage scanned{1200, 300, 150, coding, overlay};
            const std::string path = dir_ + (overlay ? "/overlay.pdf" : "/bare.pdf");
            ASSERT_TRUE(scan::WriteScanPdf(path, scanned));
            FPDF_DOCUMENT doc = FPDF_LoadDocument(path.c_str(), nullptr);
            ASSERT_NE(doc, nullptr);
            docs_.push_back(doc);
            FPDF_PAGE page = Page(doc, 0);
            ASSERT_NE(page, nullptr);
            const scan::Drawing drawing(scanned);
            FPDF_BITMAP bitmap = WhiteBitmap(drawing.width, drawing.height);
            FPDF_RenderPageBitmap(bitmap, page, 0, 0, drawing.width, drawing.height, 0, FPDF_ANNOT);
            EXPECT_EQ(FPDF_GetRenderFailure(page), FPDF_PAGEWORK_DONE);
            if (overlay) {
                EXPECT_LT(At(bitmap, drawing.width / 2, int(scan::kFrameInsetPt * 150 / 72) + 2).r, 64)
                    << "the frame's upper line";
                const std::string text = AllText(Text(page));
                EXPECT_NE(text.find(scan::kTitle), std::string::npos) << text;
                EXPECT_NE(text.find(scan::CodingName(coding)), std::string::npos) << text;
            } else {
                long wrong = 0;
                std::vector<int> changes;
                for (int y = 0; y < drawing.height; ++y) {
                    drawing.Row(y, changes);
                    changes.push_back(drawing.width);
                    bool ink = false;
                    for (int x = 0, i = 0; x < drawing.width; ++x) {
                        for (; x == changes[size_t(i)]; ++i) ink = !ink;
                        wrong += (At(bitmap, x, y).r < 128) != ink;
                    }
                }
                EXPECT_EQ(wrong, 0) << "pixels unlike the drawing";
            }
            FPDFBitmap_Destroy(bitmap);
        }
    }
}

}  // namespace
