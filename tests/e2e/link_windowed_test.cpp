// The viewer binary with a window, driven by this test acting as the companion through the exchange
// files: load, page, search, window size with its reply, quit.
#include "../link/link_testing.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace {

using namespace link_testing;
using namespace std::chrono_literals;

// The companion's end of a session with the windowed viewer, started in a scratch folder with the
// link prefix there; without a display it runs under xvfb-run with xvfbArgs.
struct Session {
    ScratchDir scratch;
    fs::path prefix = scratch.path / "k.brd";
    fs::path requests = scratch.path / "k.ddo";
    fs::path replies = scratch.path / "k.ddi";
    pid_t pid = -1;

    explicit Session(const std::string& name) : scratch(name) {}

    // False when there is neither a display nor xvfb-run.
    bool Start(const std::vector<std::string>& xvfbArgs) {
        std::vector<std::string> args;
        if (!getenv("DISPLAY")) {
            if (system("command -v xvfb-run >/dev/null 2>&1") != 0) return false;
            args = {"xvfb-run", "-a"};
            args.insert(args.end(), xvfbArgs.begin(), xvfbArgs.end());
        }
        // A start-up request on the command line, so every request later goes through the per-frame poll.
        args.insert(args.end(), {QUILLON_BINARY, "-D", prefix.string(), "-d", "!thememode:dark"});
        pid = link_testing::Start(args, scratch.path);
        return true;
    }
    std::string Log() const { return ReadFile(scratch.path / "quillon.log"); }
    // Each request is sent once the previous one has been taken.
    void Send(const std::string& request) const {
        ASSERT_TRUE(WaitFor([&] { return !fs::exists(requests); }, 30s)) << "request not taken";
        link_testing::Send(prefix, request);
    }
};

TEST(LinkWindowedTest, CompanionDrivesTheViewerThroughTheExchangeFiles) {
    Session session("link_windowed");
    if (!session.Start({})) GTEST_SKIP() << "no display and no xvfb-run";
    fs::path doc = WriteTestPdf("link_windowed.pdf", {TextPage({{100, 700, 12, "cover"}}),
                                                      TextPage({{100, 700, 12, "R17"}}),
                                                      TextPage({{100, 600, 12, "R17"}})});
    session.Send("!load:" + doc.string() + "\r\n");
    session.Send("!gotopg:2");
    session.Send("!search:R17");
    session.Send("!setwindowsize:640 480\n!getwindowsizepos:");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(session.replies); }, 30s)) << session.Log();
    std::string reply = ReadFile(session.replies);
    int x = 0, y = 0, w = 0, h = 0, end = 0;
    EXPECT_TRUE(std::sscanf(reply.c_str(), "!pdfwininfo=%d %d %d %d%n", &x, &y, &w, &h, &end) == 4 &&
                reply.substr(end) == "\r\n" && w == 640 && h == 480)
        << reply;

    std::string text = session.Log();
    for (const std::string& line : {"filename = '" + doc.string() + "'\r\n", std::string("Received '!gotopg:2'"),
                                   std::string("New search string 'R17'\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    session.Send("!quit:");
    EXPECT_EQ(Wait(session.pid, 30s), 0);
    fs::remove(doc);
}

// The companion's side: takes the reply and reads its x, y, width and height.
void TakeGeometry(const Session& session, std::array<int, 4>& g) {
    ASSERT_TRUE(WaitFor([&] { return fs::exists(session.replies); }, 30s)) << session.Log();
    const std::string reply = ReadFile(session.replies);
    fs::remove(session.replies);
    ASSERT_EQ(sscanf(reply.c_str(), "!pdfwininfo=%d %d %d %d", &g[0], &g[1], &g[2], &g[3]), 4) << reply;
}

// Window geometry is applied as asked, also off or beyond the screen; only what the renderer and the
// window system cannot hold (a texture past the renderer's largest, a 16-bit coordinate) is clamped and
// logged, and the viewer answers and quits normally.
TEST(LinkWindowedTest, WindowGeometryAsAskedWithinWhatTheSystemCanHold) {
    Session session("link_geometry");
    if (!session.Start({"-s", "-screen 0 1600x1000x24"})) GTEST_SKIP() << "no display and no xvfb-run";
    struct Case {
        const char* name;
        std::vector<std::string> requests;  // each sent once the one before was taken
        std::array<int, 4> want;            // x, y, width, height; -1: not checked
    } cases[] = {
        {"partly off the screen", {"!setwindowsizepos:800 600 1000 700", "!getwindowsizepos:"}, {1000, 700, 800, 600}},
        {"larger than the screen", {"!setwindowsize:1800 1200\n!getwindowsizepos:"}, {1000, 700, 1800, 1200}},
        {"wider than a texture", {"!setwindowsize:65536 300\n!getwindowsizepos:"}, {1000, 700, -1, 300}},
        {"beyond 16-bit coordinates", {"!setwindowsizepos:800 600 100000 -100000", "!getwindowsizepos:"},
         {32767, -32768, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& request : c.requests) session.Send(request);
        std::array<int, 4> g{};
        TakeGeometry(session, g);
        for (int i = 0; i < 4; ++i) {
            if (c.want[i] != -1) {
                EXPECT_EQ(g[i], c.want[i]) << "field " << i;
            }
        }
        if (c.want[2] == -1) {
            EXPECT_GE(g[2], 1600);
            EXPECT_LE(g[2], 32767);
        }
    }
    session.Send("!quit:");
    EXPECT_EQ(Wait(session.pid, 30s), 0) << session.Log();
    const std::string text = session.Log();
    EXPECT_NE(text.find("window size 65536 x 300 clamped to "), std::string::npos) << text;
    EXPECT_NE(text.find("window position 100000, -100000 clamped to 32767, -32768"), std::string::npos) << text;
    EXPECT_EQ(text.find("window size 1800 x 1200 clamped"), std::string::npos) << text;
    EXPECT_EQ(text.find("window position 1000, 700 clamped"), std::string::npos) << text;
}

// A reply file left by an earlier run holds no reply of this one: the first reply replaces it (logged),
// and every later reply still waits until the companion has taken the one before.
TEST(LinkWindowedTest, StaleReplyFileGivesWayToTheFirstReply) {
    Session session("link_stale_reply");
    WriteFile(session.replies, "!pdfwininfo=1 2 3 4\r\n");
    if (!session.Start({})) GTEST_SKIP() << "no display and no xvfb-run";
    std::array<int, 4> g{};
    session.Send("!setwindowsize:640 480\n!getwindowsizepos:");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(session.replies).find(" 640 480") != std::string::npos; }, 30s))
        << ReadFile(session.replies) << session.Log();

    session.Send("!setwindowsize:800 600\n!getwindowsizepos:");
    session.Send("!gotopg:1");  // once this is taken, the reply before it has been made
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(session.requests); }, 30s)) << session.Log();
    TakeGeometry(session, g);
    EXPECT_EQ(g[2], 640);
    TakeGeometry(session, g);
    EXPECT_EQ(g[2], 800);

    session.Send("!quit:");
    EXPECT_EQ(Wait(session.pid, 30s), 0) << session.Log();
    const std::string text = session.Log();
    EXPECT_NE(text.find("a message left by an earlier run and never taken"), std::string::npos) << text;
}

}  // namespace
