// Request interpreter: every keyword of a request is carried out in the table's order, with its
// settings, calls into the viewer, replies and log lines; the per-frame poll.
#include "../link/link_testing.h"
#include "ddi.h"
#include "flog.h"
#include "requests_test_pdf.h"
#include "viewer_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>


namespace fs = std::filesystem;

namespace {

using link_testing::ReadFile;
using link_testing::WriteFile;

class RequestsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FPDF_InitLibrary();
        dir = fs::temp_directory_path() / ("requests_test_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // Document A: "abc" twice on page 0 and once on page 2. Document B: two pages, "abc" on each.
        ASSERT_TRUE(WriteTextPdf(dir / "a.pdf", 3, {{0, 100, 700, "abc"}, {0, 100, 500, "abc"}, {2, 100, 300, "abc"}}));
        ASSERT_TRUE(WriteTextPdf(dir / "b.pdf", 2, {{0, 100, 700, "abc"}, {1, 100, 700, "abc"}}));
    }
    static void TearDownTestSuite() {
        CloseCurrentPDF();
        flog_init("");
        fs::remove_all(dir);
    }

    void SetUp() override {
        flog_init(dir / "quillon.log");
        DDI_init(&ddi);
        ddiprefix = dir / "k.brd";
        DDI_set_prefix(&ddi, ddiprefix);
        DDI_set_mode(&ddi, DDI_MODE_VIEWER);
        DDI_clear(&ddi);
        CloseCurrentPDF();
        ResetRequestSettings();
        g_highlightColour = 0x12345678u;
        keyMappings_ = g_keyMappings;
    }
    // The settings and keys requests wrote would otherwise reach the cases of other suites.
    void TearDown() override {
        ResetRequestSettings();
        g_keyMappings = keyMappings_;
    }
    std::map<Intent, ActionBinding> keyMappings_;

    // Runs one request and returns its text as the interpreter left it.
    static std::string Process(const std::string& request) {
        std::vector<char> buffer(request.begin(), request.end());
        buffer.push_back(0);
        EXPECT_EQ(ddi_process(buffer.data()), 0);
        return buffer.data();
    }
    static std::string Log() { return ReadFile(dir / "quillon.log"); }
    static void OpenA() {
        LoadPDF(dir / "a.pdf");
        ASSERT_NE(g_doc, nullptr);
    }

    static inline fs::path dir;
};

TEST_F(RequestsTest, SettingsTable) {
    struct Case {
        const char* request;
        double (*observed)();
        double expected;
    };
    auto zoom = [] { return double(g_zoomRate); };
    auto font = [] { return double(g_fontSize); };
    auto radius = [] { return double(g_searchRadius); };
    auto theme = [] { return double(g_theme); };
    auto colour = [] { return double(g_highlightColour); };
    const Case cases[] = {
        {"!zoomrate:0.001", zoom, 0.01f},
        {"!zoomrate:2", zoom, 0.5f},
        {"!zoomrate:0.25\n!pdfcapture:", zoom, 0.25f},
        {"!zoomrate:abc", zoom, 0.15f},
        {"!zoomrate:", zoom, 0.15f},
        {"!zoomrate:nan", zoom, 0.15f},
        {"!fontsize:-3", font, -3},
        {"!fontsize:abc", font, 20},
        {"!fontsize:1e300", font, 20},  // no float holds it
        {"!csradius:0", radius, 0},
        {"!csradius:12.5", radius, 12.5},
        {"!csradius:inf", radius, 50},
        {"!thememode:light", theme, 1},
        {"!thememode:lightish", theme, 1},
        {"!thememode:Light", theme, 0},
        {"!thememode:dark", theme, 0},
        {"!thememode:lig", theme, 0},
        {"!thememode:", theme, 0},
        {"!highlightcolour:FF0000FF", colour, 0xFF0000FFu},
        {"!highlightcolour:\r\n A00064FF", colour, 0xA00064FFu},
        {"!highlightcolour:A00064FF99", colour, 0xA00064FFu},  // the token is at most 8 characters
        {"!highlightcolour:FFF", colour, 0xFFFFFFFFu},
        {"!highlightcolour:", colour, 0xFFFFFFFFu},
        {"!highlightcolour:zzzzzzzz", colour, 0x12345678u},  // no hex number: the colour stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SetUp();
        Process(c.request);
        EXPECT_EQ(c.observed(), c.expected);
    }
}

TEST_F(RequestsTest, LogLinesCarryTheSourcePrefix) {
    Process("!csradius:7.25!pdfcapture:!notfoundrespond:!zoomrate:0.2");
    std::string log = Log();
    const char* lines[] = {
        "requests.cpp:", "processing DDI request string: '!csradius:7.25!pdfcapture:!notfoundrespond:!zoomrate:0.2'\n",
        "Zoom rate detected\n", "Zoom rate set to 0.200\n", "PDF Capture mode selected\n",
        "Alert via DDI if search not found\n", "Compound search radius detected\n", "Radius set to 7.2\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos);
        at = found;  // lines appear in the table's order
    }
}

TEST_F(RequestsTest, KeywordsRunInTableOrderNotTextOrder) {
    OpenA();
    // "!search:" precedes "!load:" in the table: it searches document A, then the load closes it.
    std::string after = Process("!load:" + (dir / "b.pdf").string() + "\r\n!search:abc");
    EXPECT_EQ(after, "!load:" + (dir / "b.pdf").string() + " \n!search:abc");  // the path end became a blank
    EXPECT_EQ(DocumentPageCount(), 2);
    EXPECT_TRUE(g_hits.empty());
    EXPECT_STREQ(g_searchBufferPrevious, "abc");

    // "!gotopg:" turns the old document's page; the new one starts at its first page.
    OpenA();
    Process("!load:" + (dir / "b.pdf").string() + "\n!gotopg:2");
    EXPECT_EQ(g_currentPageIdx, 0);
    EXPECT_EQ(DocumentPageCount(), 2);
    EXPECT_NE(Log().find("filename = '" + (dir / "b.pdf").string() + "'\r\n"), std::string::npos);
}

TEST_F(RequestsTest, KeywordInsideAnArgumentIsCarriedOutToo) {
    OpenA();
    Process("!search:foo!quit:");
    EXPECT_STREQ(g_searchBuffer, "foo!quit:");
    EXPECT_FALSE(running);
}

TEST_F(RequestsTest, GoToPage) {
    OpenA();
    struct Case {
        const char* request;
        int page;
    } cases[] = {
        {"!gotopg:3", 2}, {"!gotopg:0", 2}, {"!gotopg:-1", 2}, {"!gotopg:x", 2},
        {"!gotopg:99999999999", 2}, {"!gotopg: +2abc", 1}, {"!gotopg:4", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Process(c.request);
        EXPECT_EQ(g_currentPageIdx, c.page);
    }
}

TEST_F(RequestsTest, SearchRepeatsStepAndNavigationKeywords) {
    OpenA();
    Process("!search:abc");
    ASSERT_EQ(g_hits.size(), 3u);
    EXPECT_EQ(g_currentHitIdx, 0);
    EXPECT_NE(Log().find("New search string 'abc'\n"), std::string::npos);
    Process("!search:abc");
    EXPECT_EQ(g_currentHitIdx, 1);
    EXPECT_NE(Log().find("Same search as before, jumping to next hit\n"), std::string::npos);

    struct Case {
        const char* request;
        int hit;
        int page;
    } steps[] = {
        {"!search_next:", 2, 2},
        {"!search_next:", 0, 0},
        {"!search_prev:", 2, 2},
        {"!search_page_prev:", 1, 0},
        {"!search_page_next:", 2, 2},
    };
    for (const Case& s : steps) {
        SCOPED_TRACE(s.request);
        Process(s.request);
        EXPECT_EQ(g_currentHitIdx, s.hit);
        EXPECT_EQ(g_currentPageIdx, s.page);
    }

    // A line feed belongs to the query.
    Process("!search:abc\n");
    EXPECT_STREQ(g_searchBufferPrevious, "abc\n");
}

TEST_F(RequestsTest, EmptySearchFirstStepsToNextHit) {
    Process("!search:");
    EXPECT_NE(Log().find("Same search as before"), std::string::npos);
}

TEST_F(RequestsTest, LongSearchQueryIsCutOnceAndComparedCut) {
    OpenA();
    std::string query(300, 'q');
    Process("!search:" + query);
    EXPECT_EQ(strlen(g_searchBuffer), 255u);
    EXPECT_EQ(std::string(g_searchBufferPrevious), query.substr(0, 255));
    // Differs only after byte 255: the same query as far as the viewer can tell.
    Process("!search:" + query.substr(0, 255) + "different tail");
    EXPECT_NE(Log().find("Same search as before"), std::string::npos);
}

TEST_F(RequestsTest, CompoundSearchFields) {
    Process("!compsearch:414243:3130");
    EXPECT_STREQ(g_searchBuffer, "ABC");
    EXPECT_STREQ(g_searchBuffer2, "10");
    EXPECT_STREQ(g_searchBuffer3, "");
    EXPECT_TRUE(triggerSearch);
    EXPECT_NE(Log().find("Compound search fields 'ABC' '10' ''\n"), std::string::npos);

    Process("!compsearch:41::43");
    EXPECT_STREQ(g_searchBuffer, "A");
    EXPECT_STREQ(g_searchBuffer2, "");
    EXPECT_STREQ(g_searchBuffer3, "C");

    // A decoded zero byte ends a query; a long one is cut to 255 bytes.
    Process("!compsearch:410042:" + std::string(600, '5'));
    EXPECT_STREQ(g_searchBuffer, "A");
    EXPECT_EQ(strlen(g_searchBuffer2), 255u);
}

TEST_F(RequestsTest, HeadlessCopiesTheWholeRequest) {
    std::string request = "!compsearch:616263!headless:";
    Process(request);
    EXPECT_EQ(headless_data, request);
    Process("!headless:again");
    EXPECT_EQ(headless_data, "!headless:again");
}

TEST_F(RequestsTest, DeferredWindowGeometryKeepsUnreadNumbers) {
    std::string request = "!setwindowsizepos:800 600\n!detached:";
    EXPECT_EQ(Process(request), request);  // the line feed is put back
    EXPECT_EQ(ddi_newW, 800);
    EXPECT_EQ(ddi_newH, 600);
    EXPECT_EQ(ddi_newX, 0);
    EXPECT_EQ(ddi_newY, 0);
    EXPECT_TRUE(ddi_deferred_window_sizepos_change);
    EXPECT_TRUE(detached);

    ddi_newX = 5;
    ddi_newY = 6;
    Process("!setwindowsizepos:1 2 x 4");
    EXPECT_EQ(ddi_newW, 1);
    EXPECT_EQ(ddi_newH, 2);
    EXPECT_EQ(ddi_newX, 5);
    EXPECT_EQ(ddi_newY, 6);

    ddi_deferred_window_sizepos_change = false;
    Process("!setwindowsizepos:");
    EXPECT_TRUE(ddi_deferred_window_sizepos_change);
}

TEST_F(RequestsTest, WindowRequestsBeforeTheWindowExistsDoNothing) {
    const SharedWindowSetAside noWindow;
    Process("!setwindowsize:640 480\n!getwindowsizepos:");
    EXPECT_FALSE(fs::exists(dir / "k.ddi"));
}

TEST_F(RequestsTest, WindowSizeAndReply) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen,dummy");
    // A window surface in plain memory: no GL driver is loaded for it (and unloaded, with its leaks, at exit).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    const SharedWindowSetAside ownWindow;
    win = SDL_CreateWindow("t", 0, 0, 320, 200, 0);
    ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!win || !ren) GTEST_SKIP() << "no window: " << SDL_GetError();
    int x = 0, y = 0;
    SDL_GetWindowPosition(win, &x, &y);

    Process("!setwindowsize:640 480\n!getwindowsizepos:");
    std::string reply = "!pdfwininfo=" + std::to_string(x) + " " + std::to_string(y) + " 640 480\r\n";
    EXPECT_EQ(ReadFile(dir / "k.ddi"), reply);
    EXPECT_NE(Log().find("Dispatching '" + reply + "'\r\n"), std::string::npos);

    // Unreadable or non-positive sizes are ignored.
    for (const char* request : {"!setwindowsize:300", "!setwindowsize:0 300", "!setwindowsize:x 300"}) {
        Process(request);
        int w = 0, h = 0;
        SDL_GetWindowSize(win, &w, &h);
        EXPECT_EQ(w, 640) << request;
        EXPECT_EQ(h, 480) << request;
    }

    // A deferred geometry is not yet applied when the reply is made.
    fs::remove(dir / "k.ddi");
    Process("!setwindowsizepos:800 600 0 0\n!getwindowsizepos:");
    EXPECT_EQ(ReadFile(dir / "k.ddi"), reply);

    // Detached: no reply and no log line.
    fs::remove(dir / "k.ddi");
    detached = true;
    std::string before = Log();
    Process("!getwindowsizepos:");
    EXPECT_FALSE(fs::exists(dir / "k.ddi"));
    EXPECT_EQ(Log().find("Dispatching", before.size()), std::string::npos);
}

TEST_F(RequestsTest, KeymapIsHandedToTheBindings) {
    Process("!keymap:NextHit:F3:Shift");
    EXPECT_EQ(g_keyMappings.at(NextHit).key, SDLK_F3);
    EXPECT_NE(Log().find("Received remote keymap sync via DDI\n"), std::string::npos);
}

TEST_F(RequestsTest, PollTakesMessagesOfTwoBytesOrMore) {
    WriteFile(dir / "k.ddo", "!zoomrate:0.3");
    ddi_check();
    EXPECT_FLOAT_EQ(g_zoomRate, 0.3f);
    EXPECT_NE(Log().find("Received '!zoomrate:0.3'\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "k.ddo"));

    // One byte: logged as received, not interpreted.
    WriteFile(dir / "k.ddo", "!");
    std::string before = Log();
    ddi_check();
    std::string added = Log().substr(before.size());
    EXPECT_NE(added.find("Received '!'"), std::string::npos);
    EXPECT_EQ(added.find("processing DDI request"), std::string::npos);

    // Without a "-D" prefix the link is not polled.
    ddiprefix.clear();
    WriteFile(dir / "k.ddo", "!zoomrate:0.4");
    ddi_check();
    EXPECT_FLOAT_EQ(g_zoomRate, 0.3f);
    EXPECT_TRUE(fs::exists(dir / "k.ddo"));
}

}  // namespace
