// Exchange-file transport: file names, sending, taking, result codes and delivery between processes.
#include "ddi.h"
#include "flog.h"
#include "link_testing.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using link_testing::ReadFile;
using link_testing::WaitFor;
using link_testing::WriteFile;
using namespace std::chrono_literals;

// Makes link one end of the exchange under prefix, as the viewer's start-up does.
void OpenLink(ddi_s& link, const fs::path& prefix, int32_t mode) {
    DDI_init(&link);
    DDI_set_prefix(&link, prefix);
    DDI_set_mode(&link, mode);
}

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
        OpenLink(link, dir / "k.brd", DDI_MODE_VIEWER);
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

    // A second message before the other side took the first waits for it instead of replacing it.
    EXPECT_EQ(DDI_dispatch(&link, "second"), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "abc");
    EXPECT_EQ(DDI_flush(&link), 1u);
    fs::remove(dir / "k.ddi");
    EXPECT_EQ(DDI_flush(&link), 0u);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "second");

    DDI_set_mode(&link, DDI_MODE_COMPANION);
    EXPECT_EQ(DDI_dispatch(&link, "to viewer"), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddo"), "to viewer");
    EXPECT_FALSE(fs::exists(dir / "k.tddo"));
}

// A reply file found at start-up was left by an earlier run: the first message of this run replaces
// it (logged once), and the next one waits for that first to be taken as always.
TEST_F(DdiTest, StaleReplyFileIsReplacedByTheFirstMessage) {
    struct Case {
        const char* name;
        bool leftover;
        bool takenBeforeTheFirstReply;
    } cases[] = {
        {"no file at start-up", false, false},
        {"file left by an earlier run", true, false},
        {"file taken by the companion after start-up", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "k.ddi");
        if (c.leftover) WriteFile(dir / "k.ddi", "!pdfwininfo=old");
        OpenLink(link, dir / "k.brd", DDI_MODE_VIEWER);
        flog_init(logPath);
        EXPECT_EQ(DDI_mark_stale_outgoing(&link), c.leftover ? 1 : 0);
        if (c.takenBeforeTheFirstReply) fs::remove(dir / "k.ddi");

        EXPECT_EQ(DDI_dispatch(&link, "first"), 0);
        EXPECT_EQ(ReadFile(dir / "k.ddi"), "first");
        EXPECT_EQ(DDI_dispatch(&link, "second"), 0);
        EXPECT_EQ(DDI_flush(&link), 1u);
        EXPECT_EQ(ReadFile(dir / "k.ddi"), "first");
        fs::remove(dir / "k.ddi");
        EXPECT_EQ(DDI_flush(&link), 0u);
        EXPECT_EQ(ReadFile(dir / "k.ddi"), "second");
        const bool replaced = c.leftover && !c.takenBeforeTheFirstReply;
        EXPECT_EQ(CountOf(ReadFile(logPath), "left by an earlier run and never taken"), replaced ? 1u : 0u);
    }
    // A directory at the name is no message: it is not replaced and the reply waits.
    fs::remove(dir / "k.ddi");
    fs::create_directory(dir / "k.ddi");
    OpenLink(link, dir / "k.brd", DDI_MODE_VIEWER);
    EXPECT_EQ(DDI_mark_stale_outgoing(&link), 0);
    EXPECT_EQ(DDI_dispatch(&link, "reply"), 0);
    EXPECT_EQ(DDI_flush(&link), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "k.ddi"));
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

// A message that cannot be handed over stays queued, in order, and the failure is logged once;
// nothing partial is left at the exchange names.
TEST_F(DdiTest, UnsendableMessagesStayQueuedAndAreLoggedOnce) {
    // A directory where the target should be: it counts as a message not yet taken.
    fs::create_directory(dir / "k.ddi");
    fs::create_directory(dir / "k.ddi" / "keep");
    EXPECT_EQ(DDI_dispatch(&link, "abc"), 0);
    EXPECT_EQ(link.outgoing.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "k.tddi"));
    EXPECT_TRUE(fs::is_directory(dir / "k.ddi" / "keep"));
    fs::remove_all(dir / "k.ddi");
    EXPECT_EQ(DDI_flush(&link), 0u);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "abc");

    // A staging file that cannot be created: queued, logged once however often it is tried.
    ddi_s lost;
    OpenLink(lost, dir / "missing" / "k.brd", DDI_MODE_VIEWER);
    EXPECT_EQ(DDI_dispatch(&lost, "one"), 0);
    EXPECT_EQ(DDI_dispatch(&lost, "two"), 0);
    for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(DDI_flush(&lost), 2u);
    EXPECT_EQ(CountOf(ReadFile(logPath), "DDI cannot send through"), 1u);
    fs::create_directory(dir / "missing");
    EXPECT_EQ(DDI_flush(&lost), 1u);
    EXPECT_EQ(ReadFile(dir / "missing" / "k.ddi"), "one");

    // A device at the staging name is never removed or written.
    if (fs::exists("/dev/full")) {
        ddi_s full;
        DDI_init(&full);
        DDI_set_mode(&full, DDI_MODE_VIEWER);
        full.tddi_path = "/dev/full";
        full.ddi_path = dir / "full.ddi";
        EXPECT_EQ(DDI_dispatch(&full, "abc"), 0);
        EXPECT_EQ(full.outgoing.size(), 1u);
        EXPECT_FALSE(fs::exists(dir / "full.ddi"));
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}

// A full file system: the reply stays queued, the system's reason is logged once, and it goes out
// once there is room.
TEST_F(DdiTest, ReplyOnAFullDiskStaysQueued) {
    if (geteuid() != 0) GTEST_SKIP() << "making a full file system needs root (a 64 KiB tmpfs)";
    const fs::path small = dir / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    DDI_set_prefix(&link, small / "k.brd");
    const std::string reply(200 * 1024, 'r');
    EXPECT_EQ(DDI_dispatch(&link, reply.c_str()), 0);
    for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(DDI_flush(&link), 1u);
    const bool stagingLeft = fs::exists(small / "k.tddi");
    const bool sentEarly = fs::exists(small / "k.ddi");
    mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT, "size=1m");
    const size_t left = DDI_flush(&link);
    const std::string sent = ReadFile(small / "k.ddi");
    umount(small.c_str());
    EXPECT_FALSE(stagingLeft);
    EXPECT_FALSE(sentEarly);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(sent, reply);
    const std::string log = ReadFile(logPath);
    EXPECT_EQ(CountOf(log, "DDI cannot send through"), 1u) << log;
    EXPECT_EQ(CountOf(log, strerror(ENOSPC)), 1u) << log;
}

// The queue holds at most 10,000 messages and 16 MiB; a message beyond is refused with a log line
// (one per full spell) and a count once there is room again.
TEST_F(DdiTest, FullQueueRefusesAndLogs) {
    WriteFile(dir / "k.ddi", "not taken yet");
    for (int i = 0; i < DDI_QUEUE_MAX_MESSAGES; ++i) ASSERT_EQ(DDI_dispatch(&link, "m"), 0) << i;
    EXPECT_EQ(DDI_dispatch(&link, "over"), 1);
    EXPECT_EQ(DDI_dispatch(&link, "over"), 1);
    EXPECT_EQ(CountOf(ReadFile(logPath), "DDI outgoing queue full (10000 messages"), 1u);
    fs::remove(dir / "k.ddi");
    EXPECT_EQ(DDI_flush(&link), static_cast<size_t>(DDI_QUEUE_MAX_MESSAGES - 1));
    EXPECT_EQ(CountOf(ReadFile(logPath), "room again; 2 messages were refused"), 1u);

    ddi_s bytes;
    OpenLink(bytes, dir / "b.brd", DDI_MODE_VIEWER);
    WriteFile(dir / "b.ddi", "not taken yet");
    const std::string nine(9u << 20, 'n');
    EXPECT_EQ(DDI_dispatch(&bytes, nine.c_str()), 0);
    EXPECT_EQ(DDI_dispatch(&bytes, nine.c_str()), 1);
    EXPECT_EQ(bytes.outgoing.size(), 1u);
    EXPECT_EQ(bytes.outgoing_bytes, nine.size());
}

// A companion in another process, taking replies one at a time, receives all of 200 replies queued
// faster than it takes them, once each and in order, while this side flushes at every poll.
TEST_F(DdiTest, SlowCompanionReceivesEveryReplyInOrder) {
    constexpr int kCount = 200;
    const fs::path got = dir / "received";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ddi_s companion;
        OpenLink(companion, dir / "k.brd", DDI_MODE_COMPANION);
        std::string all;
        char buffer[64];
        for (int n = 0; n < kCount; ++n) {
            if (!WaitFor([&] { return DDI_pickup(&companion, buffer, sizeof buffer) == 0; }, 30s)) break;
            all += buffer;
            all += '\n';
        }
        WriteFile(got, all);
        _exit(0);
    }
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(DDI_dispatch(&link, ("!pdfwininfo=" + std::to_string(i)).c_str()), 0);
    int status = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            DDI_flush(&link);
            return waitpid(child, &status, WNOHANG) != 0;
        },
        60s))
        << "the companion took " << ReadFile(got).size() << " bytes so far";
    std::string want;
    for (int i = 0; i < kCount; ++i) want += "!pdfwininfo=" + std::to_string(i) + "\n";
    EXPECT_EQ(ReadFile(got), want);
    EXPECT_TRUE(link.outgoing.empty());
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
        OpenLink(companion, dir / "k.brd", DDI_MODE_COMPANION);
        for (int i = 0; i < kCount; ++i) {
            if (!WaitFor([&] { return !fs::exists(companion.ddo_path); }, 20s, 200us)) _exit(2);
            if (DDI_dispatch(&companion, ("!msg:" + std::to_string(i)).c_str()) != 0) _exit(3);
        }
        _exit(0);
    }
    std::vector<std::string> received;
    char buffer[DDI_BUFFER_SIZE];
    WaitFor(
        [&] {
            if (DDI_pickup(&link, buffer, sizeof buffer) == 0) received.emplace_back(buffer);
            return received.size() == kCount;
        },
        30s, 100us);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(received.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(received[i], "!msg:" + std::to_string(i));
}

}  // namespace
