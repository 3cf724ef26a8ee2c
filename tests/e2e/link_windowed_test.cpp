// The viewer binary with a window, driven by this test acting as the companion through the exchange
// files: load, page, search, window size with its reply, quit.
#include "../link/link_testing.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>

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
    EXPECT_TRUE(std::regex_match(reply, std::regex("!pdfwininfo=-?[0-9]+ -?[0-9]+ 640 480\r\n"))) << reply;

    std::string text = session.Log();
    for (const std::string& line : {"filename = '" + doc.string() + "'\r\n", std::string("Received '!gotopg:2'"),
                                   std::string("New search string 'R17'\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    session.Send("!quit:");
    EXPECT_EQ(Wait(session.pid, 30s), 0);
    fs::remove(doc);
}

// Window geometry past what the display can show ends neither the viewer nor its X connection: the
// size and position are clamped (and logged), the viewer answers and quits normally.
TEST(LinkWindowedTest, OversizedWindowGeometryIsClamped) {
    Session session("link_geometry");
    // A known screen, so the clamp can be checked against it.
    if (!session.Start({"-s", "-screen 0 1280x1024x24"})) GTEST_SKIP() << "no display and no xvfb-run";
    // The companion's side: take the reply and read its x, y, width and height.
    auto geometry = [&](std::array<int, 4>& g) {
        ASSERT_TRUE(WaitFor([&] { return fs::exists(session.replies); }, 30s)) << session.Log();
        const std::string reply = ReadFile(session.replies);
        fs::remove(session.replies);
        ASSERT_EQ(sscanf(reply.c_str(), "!pdfwininfo=%d %d %d %d", &g[0], &g[1], &g[2], &g[3]), 4) << reply;
    };
    std::array<int, 4> g{};
    session.Send("!setwindowsize:65536 300\n!getwindowsizepos:");
    geometry(g);
    EXPECT_LE(g[2], 1280);
    EXPECT_EQ(g[3], 300);

    session.Send("!setwindowsizepos:65536 65536 0 0");
    session.Send("!getwindowsizepos:");
    geometry(g);
    EXPECT_LE(g[2], 1280);
    EXPECT_LE(g[3], 1024);

    session.Send("!setwindowsizepos:800 600 100000 -100000");
    session.Send("!getwindowsizepos:");
    geometry(g);
    EXPECT_EQ(g[2], 800);
    EXPECT_EQ(g[3], 600);
    EXPECT_LE(g[0] + 800, 1280);
    EXPECT_GE(g[1], 0);

    session.Send("!quit:");
    EXPECT_EQ(Wait(session.pid, 30s), 0) << session.Log();
    const std::string text = session.Log();
    EXPECT_NE(text.find("window size 65536 x 300 clamped to "), std::string::npos) << text;
    EXPECT_NE(text.find("window position 100000, -100000 clamped to "), std::string::npos) << text;
}

}  // namespace
