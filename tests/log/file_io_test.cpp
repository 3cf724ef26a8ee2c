// Reading a regular file whole or its start: what is refused unread, and out left alone on failure.
#include "file-io.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

// The cases cover a regular file read whole, cut short and empty, and a symbolic link that is
// followed or refused. A directory, a FIFO and a missing name are each refused with an errno
// value. The size reported is the whole file's, even when fewer bytes are read: "start of a longer
// file" asks for 4 bytes, gets "0123", and still reports 10.
TEST(ReadRegularFileTest, TakesRegularFilesOnly) {
    const ScratchDir dir("file_io_test");
    const std::string text = (dir.path / "text").string();
    WriteFile(text, "0123456789");
    const std::string empty = (dir.path / "empty").string();
    WriteFile(empty, "");
    const std::string fifo = (dir.path / "fifo").string();
    // No process opens the FIFO for writing, so a reader that waited for a writer would hang the
    // test; the case instead expects EINVAL at once.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = (dir.path / "link").string();
    ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        uint64_t maxBytes;
        bool noFollow;
        int error;
        const char* read;  // out after the call: "kept" stands for the value it had before
        // Value written through the last argument; 99 is its value before the call and marks it as
        // left untouched.
        uint64_t fileSize;
    };
    const Case cases[] = {
        {"whole", text, UINT64_MAX, false, 0, "0123456789", 10},
        {"start of a longer file", text, 4, false, 0, "0123", 10},
        {"limit at the size", text, 10, false, 0, "0123456789", 10},
        {"nothing asked", text, 0, false, 0, "", 10},
        {"empty", empty, UINT64_MAX, false, 0, "", 0},
        {"link followed", link, UINT64_MAX, false, 0, "0123456789", 10},
        {"link refused", link, UINT64_MAX, true, ELOOP, "kept", 99},
        {"directory", dir.path.string(), UINT64_MAX, false, EINVAL, "kept", 99},
        {"fifo, never blocks", fifo, UINT64_MAX, false, EINVAL, "kept", 99},
        {"missing", (dir.path / "none").string(), UINT64_MAX, false, ENOENT, "kept", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are sentinels, so a failing call that still wrote into out or size shows up as a
        // mismatch against "kept" and 99.
        std::string out = "kept";
        uint64_t size = 99;
        EXPECT_EQ(ReadRegularFile(c.path.c_str(), out, c.maxBytes, c.noFollow, &size), c.error);
        EXPECT_EQ(out, c.read);
        EXPECT_EQ(size, c.fileSize);
    }
}

}  // namespace
