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

TEST(LinkWindowedTest, CompanionDrivesTheViewerThroughTheExchangeFiles) {
    std::vector<std::string> args;
    if (!getenv("DISPLAY")) {
        if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no display and no xvfb-run";
        args = {"xvfb-run", "-a"};
    }
    const ScratchDir scratch("link_windowed");
    const fs::path& dir = scratch.path;
    fs::path doc = WriteTestPdf("link_windowed.pdf", {TextPage({{100, 700, 12, "cover"}}),
                                                      TextPage({{100, 700, 12, "R17"}}),
                                                      TextPage({{100, 600, 12, "R17"}})});
    fs::path prefix = dir / "k.brd";
    fs::path requests = dir / "k.ddo";
    fs::path replies = dir / "k.ddi";
    auto log = [&] { return ReadFile(dir / "quillon.log"); };

    // A start-up request on the command line, so that every request below goes through the per-frame poll.
    args.insert(args.end(), {QUILLON_BINARY, "-D", prefix.string(), "-d", "!thememode:dark"});
    pid_t pid = Start(args, dir);

    // Each request is sent once the previous one has been taken.
    auto send = [&](const std::string& request) {
        ASSERT_TRUE(WaitFor([&] { return !fs::exists(requests); }, 30s)) << "request not taken";
        Send(prefix, request);
    };
    send("!load:" + doc.string() + "\r\n");
    send("!gotopg:2");
    send("!search:R17");
    send("!setwindowsize:640 480\n!getwindowsizepos:");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(replies); }, 30s)) << log();
    std::string reply = ReadFile(replies);
    EXPECT_TRUE(std::regex_match(reply, std::regex("!pdfwininfo=-?[0-9]+ -?[0-9]+ 640 480\r\n"))) << reply;

    std::string text = log();
    for (const std::string& line : {"filename = '" + doc.string() + "'\r\n", std::string("Received '!gotopg:2'"),
                                   std::string("New search string 'R17'\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    send("!quit:");
    EXPECT_EQ(Wait(pid, 30s), 0);
    fs::remove(doc);
}

// Window geometry past what the display can show ends neither the viewer nor its X connection: the
// size and position are clamped (and logged), the viewer answers and quits normally.
TEST(LinkWindowedTest, OversizedWindowGeometryIsClamped) {
    std::vector<std::string> args;
    if (!getenv("DISPLAY")) {
        if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no display and no xvfb-run";
        // A known screen, so the clamp can be checked against it.
        args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"};
    }
    const ScratchDir scratch("link_geometry");
    const fs::path& dir = scratch.path;
    fs::path prefix = dir / "k.brd";
    fs::path requests = dir / "k.ddo";
    fs::path replies = dir / "k.ddi";
    auto log = [&] { return ReadFile(dir / "quillon.log"); };
    args.insert(args.end(), {QUILLON_BINARY, "-D", prefix.string(), "-d", "!thememode:dark"});
    pid_t pid = Start(args, dir);

    auto send = [&](const std::string& request) {
        ASSERT_TRUE(WaitFor([&] { return !fs::exists(requests); }, 30s)) << "request not taken";
        Send(prefix, request);
    };
    // The companion's side: take the reply and read its x, y, width and height.
    auto geometry = [&](std::array<int, 4>& g) {
        ASSERT_TRUE(WaitFor([&] { return fs::exists(replies); }, 30s)) << log();
        const std::string reply = ReadFile(replies);
        fs::remove(replies);
        ASSERT_EQ(sscanf(reply.c_str(), "!pdfwininfo=%d %d %d %d", &g[0], &g[1], &g[2], &g[3]), 4) << reply;
    };
    std::array<int, 4> g{};
    send("!setwindowsize:65536 300\n!getwindowsizepos:");
    geometry(g);
    EXPECT_LE(g[2], 1280);
    EXPECT_EQ(g[3], 300);

    send("!setwindowsizepos:65536 65536 0 0");
    send("!getwindowsizepos:");
    geometry(g);
    EXPECT_LE(g[2], 1280);
    EXPECT_LE(g[3], 1024);

    send("!setwindowsizepos:800 600 100000 -100000");
    send("!getwindowsizepos:");
    geometry(g);
    EXPECT_EQ(g[2], 800);
    EXPECT_EQ(g[3], 600);
    EXPECT_LE(g[0] + 800, 1280);
    EXPECT_GE(g[1], 0);

    send("!quit:");
    EXPECT_EQ(Wait(pid, 30s), 0) << log();
    const std::string text = log();
    EXPECT_NE(text.find("window size 65536 x 300 clamped to "), std::string::npos) << text;
    EXPECT_NE(text.find("window position 100000, -100000 clamped to "), std::string::npos) << text;
}

}  // namespace
