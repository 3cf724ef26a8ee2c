// Exchange-file transport: file names, sending, taking, result codes and delivery between processes.
#include "ddi.h"
#include "flog.h"
#include "link_testing.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using link_testing::ReadFile;
using link_testing::WriteFile;

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

class DdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        logPath = dir / "quillon.log";
        flog_init(logPath);
        DDI_init(&link);
        DDI_set_prefix(&link, dir / "k.brd");
        DDI_set_mode(&link, DDI_MODE_VIEWER);
    }
    void TearDown() override { flog_init(""); }
    const ScratchDir scratch{std::string("ddi_test_") + testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path dir = scratch.path;
    fs::path logPath;
    ddi_s link;
};

TEST(DdiPrefix, DerivesFourPathsByReplacingTheExtension) {
    struct Case {
        const char* prefix;
        const char* ddo;
        const char* ddi;
        const char* tddo;
        const char* tddi;
    } cases[] = {
        {"/tmp/x.brd", "/tmp/x.ddo", "/tmp/x.ddi", "/tmp/x.tddo", "/tmp/x.tddi"},
        {"/tmp/x", "/tmp/x.ddo", "/tmp/x.ddi", "/tmp/x.tddo", "/tmp/x.tddi"},
        {"/tmp/a.b.c", "/tmp/a.b.ddo", "/tmp/a.b.ddi", "/tmp/a.b.tddo", "/tmp/a.b.tddi"},
        {"/tmp/d/", "/tmp/d/.ddo", "/tmp/d/.ddi", "/tmp/d/.tddo", "/tmp/d/.tddi"},
        {"/tmp/.hidden", "/tmp/.hidden.ddo", "/tmp/.hidden.ddi", "/tmp/.hidden.tddo", "/tmp/.hidden.tddi"},
        {"", ".ddo", ".ddi", ".tddo", ".tddi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        ddi_s link;
        DDI_init(&link);
        DDI_set_prefix(&link, c.prefix);
        EXPECT_EQ(link.prefix, c.prefix);
        EXPECT_EQ(link.ddo_path, c.ddo);
        EXPECT_EQ(link.ddi_path, c.ddi);
        EXPECT_EQ(link.tddo_path, c.tddo);
        EXPECT_EQ(link.tddi_path, c.tddi);
    }
}

TEST_F(DdiTest, InitClearsStateButKeepsDerivedPaths) {
    link.debug = link.wait_count = link.resend_pending = 1;
    strcpy(link.last_request, "old");
    DDI_init(&link);
    EXPECT_EQ(link.mode, DDI_MODE_OFF);
    EXPECT_EQ(link.debug + link.wait_count + link.resend_pending, 0);
    EXPECT_STREQ(link.last_request, "");
    EXPECT_TRUE(link.prefix.empty());
    EXPECT_EQ(link.ddo_path, dir / "k.ddo");
}

TEST_F(DdiTest, DispatchWritesExactBytesThroughStagingAndRename) {
    EXPECT_EQ(DDI_dispatch(&link, "abc"), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "abc");
    EXPECT_FALSE(fs::exists(dir / "k.tddi"));
    EXPECT_STREQ(link.last_request, "abc");

    // A second message before the other side took the first replaces it.
    EXPECT_EQ(DDI_dispatch(&link, "second"), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "second");

    DDI_set_mode(&link, DDI_MODE_COMPANION);
    EXPECT_EQ(DDI_dispatch(&link, "to viewer"), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddo"), "to viewer");
    EXPECT_FALSE(fs::exists(dir / "k.tddo"));
}

TEST_F(DdiTest, DispatchResultCodesForModes) {
    DDI_set_mode(&link, DDI_MODE_OFF);
    EXPECT_EQ(DDI_dispatch(&link, "x"), 1);
    DDI_set_mode(&link, 3);
    EXPECT_EQ(DDI_dispatch(&link, "x"), 2);
    for (const char* name : {"k.ddi", "k.tddi"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

TEST_F(DdiTest, LongMessageIsSentWholeButRememberedCut) {
    std::string message(2000, 'm');
    EXPECT_EQ(DDI_dispatch(&link, message.c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddi").size(), 2000u);
    EXPECT_EQ(strlen(link.last_request), 1023u);

    // A resend sends last_request again and keeps it.
    fs::remove(dir / "k.ddi");
    EXPECT_EQ(DDI_resend(&link), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), std::string(1023, 'm'));
    EXPECT_EQ(link.resend_pending, 0);
    EXPECT_EQ(strlen(link.last_request), 1023u);
}

TEST_F(DdiTest, DispatchFailuresReportOneAndLeaveNoFiles) {
    // A directory where the target should be: the rename fails, the staging file goes.
    fs::create_directory(dir / "k.ddi");
    fs::create_directory(dir / "k.ddi" / "keep");
    EXPECT_EQ(DDI_dispatch(&link, "abc"), 1);
    EXPECT_FALSE(fs::exists(dir / "k.tddi"));
    EXPECT_STREQ(link.last_request, "");

    // A staging file that cannot be opened.
    DDI_set_prefix(&link, dir / "missing" / "k.brd");
    EXPECT_EQ(DDI_dispatch(&link, "abc"), 1);

    // A write that fails (device full) is not renamed into place.
    if (fs::exists("/dev/full")) {
        ddi_s full;
        DDI_init(&full);
        DDI_set_mode(&full, DDI_MODE_VIEWER);
        full.tddi_path = "/dev/full";
        full.ddi_path = dir / "full.ddi";
        EXPECT_EQ(DDI_dispatch(&full, "abc"), 1);
        EXPECT_FALSE(fs::exists(dir / "full.ddi"));
        EXPECT_TRUE(fs::exists("/dev/full"));  // a device at the staging name is never removed
    }
}

TEST_F(DdiTest, PickupTakesWholeMessageAndDeletesIt) {
    WriteFile(dir / "k.ddo", "!gotopg:2");
    char buffer[DDI_BUFFER_SIZE];
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "!gotopg:2");
    EXPECT_FALSE(fs::exists(dir / "k.ddo"));
    EXPECT_FALSE(fs::exists(dir / "k.ddo.taken"));
    std::string log = ReadFile(logPath);
    EXPECT_NE(log.find("ddi.cpp:"), std::string::npos);
    EXPECT_NE(log.find("DDI pickup file '" + (dir / "k.ddo").string() + "' exists\n"), std::string::npos);
    EXPECT_NE(log.find("ReadFileToBuffer of " + (dir / "k.ddo").string() + " gave us 9 bytes\n"),
              std::string::npos);

    // Nothing waiting: result 1, buffer emptied, nothing logged.
    strcpy(buffer, "stale");
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ReadFile(logPath), log);
}

TEST_F(DdiTest, PickupSourceDependsOnMode) {
    WriteFile(dir / "k.ddi", "for companion");
    WriteFile(dir / "k.ddo", "for viewer");
    char buffer[64];
    DDI_set_mode(&link, 3);
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "for companion");
    DDI_set_mode(&link, DDI_MODE_OFF);
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 1);
    EXPECT_TRUE(fs::exists(dir / "k.ddo"));

    ddi_s noPrefix;
    DDI_init(&noPrefix);
    DDI_set_mode(&noPrefix, DDI_MODE_VIEWER);
    EXPECT_EQ(DDI_pickup(&noPrefix, buffer, sizeof buffer), 1);
}

TEST_F(DdiTest, HugeMessageKeepsFirst10238Bytes) {
    std::string message;
    for (int i = 0; i < 20000; ++i) message += static_cast<char>('a' + i % 26);
    WriteFile(dir / "k.ddo", message);
    std::vector<char> buffer(DDI_BUFFER_SIZE, 'x');
    EXPECT_EQ(DDI_pickup(&link, buffer.data(), DDI_BUFFER_SIZE), 0);
    EXPECT_EQ(std::string(buffer.data()), message.substr(0, 10238));
    EXPECT_FALSE(fs::exists(dir / "k.ddo"));
    EXPECT_NE(ReadFile(logPath).find("gave us 20000 bytes"), std::string::npos);
}

TEST_F(DdiTest, MessageEndsAtItsFirstZeroByte) {
    WriteFile(dir / "k.ddo", std::string("ab\0cd", 5));
    char buffer[16];
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(DdiTest, TinyBuffersAreNeverOverrun) {
    for (int size : {0, 1, 2, 3}) {
        SCOPED_TRACE(size);
        WriteFile(dir / "k.ddo", "abcdef");
        char guard[8];
        memset(guard, '#', sizeof guard);
        EXPECT_EQ(DDI_pickup(&link, guard, size), 0);
        for (int i = 0; i < 8; ++i) {
            if (i < size - 2) EXPECT_EQ(guard[i], "abcdef"[i]);
            else if (i == std::max(size - 2, 0) && size > 0) EXPECT_EQ(guard[i], 0);
            else EXPECT_EQ(guard[i], '#') << "byte " << i;
        }
        EXPECT_FALSE(fs::exists(dir / "k.ddo"));
    }
}

TEST_F(DdiTest, EmptyFileIsRemovedAndLoggedOnce) {
    WriteFile(dir / "k.ddo", "");
    char buffer[16] = "stale";
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(fs::exists(dir / "k.ddo"));
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 1);
    std::string log = ReadFile(logPath);
    EXPECT_EQ(CountOf(log, "exists\n"), 1u);
    EXPECT_EQ(CountOf(log, "gave us 0 bytes\n"), 1u);
}

TEST_F(DdiTest, FileThatCannotBeTakenIsReportedOnceAndNeverThrows) {
    fs::create_directory(dir / "k.ddo");
    char buffer[16];
    for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 1);
    EXPECT_EQ(CountOf(ReadFile(logPath), "DDI pickup cannot take"), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "k.ddo"));

    // Once it is gone and a message arrives, taking works again.
    fs::remove(dir / "k.ddo");
    WriteFile(dir / "k.ddo", "hi");
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "hi");
}

// Links planted at the exchange names: the staging file's link target is never truncated or written,
// and an incoming link is removed unread, so no file of the planter's choosing reaches the log.
TEST_F(DdiTest, PlantedLinksAreNeverFollowed) {
    WriteFile(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "k.tddi");
    EXPECT_EQ(DDI_dispatch(&link, "reply"), 0);
    EXPECT_EQ(ReadFile(dir / "victim"), "precious");
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "reply");
    EXPECT_FALSE(fs::is_symlink(dir / "k.ddi"));

    WriteFile(dir / "secret", "SECRET-CONTENT");
    fs::create_symlink(dir / "secret", dir / "k.ddo");
    char buffer[64] = "stale";
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "k.ddo")));
    EXPECT_EQ(ReadFile(dir / "secret"), "SECRET-CONTENT");
    const std::string log = ReadFile(logPath);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_NE(log.find("symbolic link"), std::string::npos);

    // The channel works again for a real message.
    WriteFile(dir / "k.ddo", "!gotopg:1");
    EXPECT_EQ(DDI_pickup(&link, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "!gotopg:1");
}

TEST_F(DdiTest, ReadFileToBufferReadsWholeFile) {
    uint64_t size = 99;
    EXPECT_EQ(ReadFileToBuffer(dir / "none", &size), nullptr);
    EXPECT_EQ(size, 99u);
    EXPECT_NE(ReadFile(logPath).find("Error: File does not exist: " + (dir / "none").string()), std::string::npos);
    WriteFile(dir / "empty", "");
    EXPECT_EQ(ReadFileToBuffer(dir / "empty", &size), nullptr);
    WriteFile(dir / "f", std::string(30000, 'z'));
    char* data = ReadFileToBuffer(dir / "f", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 30000u);
    EXPECT_EQ(strlen(data), 30000u);
    delete[] data;
}

TEST_F(DdiTest, WaitAndClear) {
    EXPECT_EQ(DDI_wait(&link, 3), 0);
    for (const char* name : {"k.ddo", "k.ddi", "k.tddo", "k.tddi"}) WriteFile(dir / name, "x");
    EXPECT_EQ(DDI_wait(&link, 3), -1);
    DDI_clear(&link);
    for (const char* name : {"k.ddo", "k.ddi", "k.tddo", "k.tddi"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
    DDI_clear(&link);  // missing files are no error
}

// A companion process sends numbered messages, each once the previous exchange file is gone,
// while this side polls: every message arrives once and in order.
TEST_F(DdiTest, EveryMessageArrivesOnceAndInOrder) {
    constexpr int kCount = 300;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ddi_s companion;
        DDI_init(&companion);
        DDI_set_prefix(&companion, dir / "k.brd");
        DDI_set_mode(&companion, DDI_MODE_COMPANION);
        for (int i = 0; i < kCount; ++i) {
            auto start = std::chrono::steady_clock::now();
            while (fs::exists(companion.ddo_path)) {
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) _exit(2);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (DDI_dispatch(&companion, ("!msg:" + std::to_string(i)).c_str()) != 0) _exit(3);
        }
        _exit(0);
    }
    std::vector<std::string> received;
    char buffer[DDI_BUFFER_SIZE];
    auto start = std::chrono::steady_clock::now();
    while (received.size() < kCount && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (DDI_pickup(&link, buffer, sizeof buffer) == 0) received.emplace_back(buffer);
        else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(received.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(received[i], "!msg:" + std::to_string(i));
}

}  // namespace
