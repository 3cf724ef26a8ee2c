/*
 * Tests the file logger and the float comparisons. flog_init empties the named file, and each
 * message gets a millisecond stamp counted from init by the replaceable flog_clock. Messages are
 * cut at 10238 bytes, and a file removed while logging is recreated. A symbolic link or FIFO at
 * the log name is not written through. Each test gets its own temporary directory.
 */
#include "flog.h"
#include "fp-utils.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace {

class FlogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Joining the random seed and the test name keeps tests, and runs with different seeds,
        // from sharing a log file.
        dir = std::filesystem::temp_directory_path() /
              ("flog_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = dir / "quillon.log";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir, path;
};

TEST_F(FlogTest, InitEmptiesAndMessagesCarryStamp) {
    { std::ofstream(path) << "old run\n"; }
    flog_init(path);
    EXPECT_EQ(ReadFile(path), "");
    flog("%s:%d: hello %s\n", "a.cpp", 12, "world");
    flog("no line end");
    flog("|tail\n");
    std::string text = ReadFile(path);
    // "dddddd a.cpp:12: hello world\n" then two stamped messages on one line.
    ASSERT_GE(text.size(), 7u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(isdigit(static_cast<unsigned char>(text[i])));
    EXPECT_EQ(text.substr(6, 23), " a.cpp:12: hello world\n");
    EXPECT_NE(text.find("no line end"), std::string::npos);
    // The first line is 29 bytes, so offset 30 lies in the second line; its only newline is the
    // last byte, which means the unterminated message and "|tail" share one line.
    EXPECT_EQ(text.find('\n', 30), text.size() - 1);
}

int64_t g_fakeNow = 0;
int64_t FakeClock() { return g_fakeNow; }

// Init at 1000 and a message at 1005 give "000005", padded to six digits; 1234567 ms later gives
// all seven digits, not cut.
TEST_F(FlogTest, StampCountsMillisecondsSinceInit) {
    g_fakeNow = 1000;
    const auto steady = flog_clock;
    flog_clock = FakeClock;
    flog_init(path);
    g_fakeNow = 1005;
    flog("five\n");
    g_fakeNow = 1000 + 1234567;
    flog("long\n");
    // Put back before checking so that later tests stamp with the real clock.
    flog_clock = steady;
    EXPECT_EQ(ReadFile(path), "000005 five\n1234567 long\n");
}

TEST_F(FlogTest, NothingBeforeInitOrWithoutPath) {
    flog_init("");
    flog("dropped\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// 10238 bytes is exactly the limit and 10239 is one over; both leave 10238 bytes after the stamp
// and its space.
TEST_F(FlogTest, LongMessagesAreCutAt10238Bytes) {
    flog_init(path);
    for (size_t len : {10238u, 10239u}) {
        // Removed each round so the file holds only this message, which relies on the recreation
        // tested below.
        std::filesystem::remove(path);
        std::string msg(len, 'x');
        flog("%s", msg.c_str());
        std::string text = ReadFile(path);
        EXPECT_EQ(text.size() - text.find(' ') - 1, 10238u) << len;
    }
}

TEST_F(FlogTest, DeletedFileIsRecreated) {
    flog_init(path);
    flog("first\n");
    std::filesystem::remove(path);
    flog("second\n");
    std::string text = ReadFile(path);
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

// A log name planted as a symbolic link, or as a FIFO, is never written through: the link's target
// keeps its bytes and nothing blocks.
TEST_F(FlogTest, PlantedLinkOrFifoIsNotWrittenThrough) {
    const std::filesystem::path victim = dir / "victim";
    { std::ofstream(victim) << "precious"; }
    std::filesystem::create_symlink(victim, path);
    flog_init(path);
    flog("message\n");
    flog_direct(path, "direct\n");
    flog_raw("raw\n");
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(path));

    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening the log name must not block even though no process reads the FIFO.
    flog_init(path);
    flog("message\n");
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    // Turns logging off so no later write reaches this directory.
    flog_init("");
}

// The rows show that equal needs the difference strictly below a positive tolerance: a difference
// of 0.5 with tolerance 0.5 is unequal, as is exact equality with tolerance 0. A NaN input, two
// infinities (whose difference is NaN) and a negative tolerance are all unequal.
TEST(FloatCompare, Cases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b, tol;
        bool equal;
    } cases[] = {
        {0.5f, 0.5000001f, 1e-6f, true}, {1.0f, 1.0f, 0.0f, false}, {1.0f, 1.5f, 0.5f, false},
        {nan, nan, 1.0f, false},         {1.0f, 1.0f, nan, false},  {inf, inf, 1.0f, false},
        {1.0f, 1.0f, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.tol);
        EXPECT_EQ(FPU_equalf(c.a, c.b, c.tol), c.equal);
        EXPECT_EQ(FPU_equald(c.a, c.b, c.tol), c.equal);
    }
    EXPECT_EQ(FPU_epsilonf, 1e-6f);
    EXPECT_EQ(FPU_epsilond, 1e-6);
}

}  // namespace
