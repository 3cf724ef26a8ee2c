// Reading and writing whole files.
#include "file-io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

// A return of zero is treated as a failure with EIO, so the loop cannot spin forever on a write
// that makes no progress.
int WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int ReadRegularFile(const char* path, std::string& out, uint64_t maxBytes, bool noFollow, uint64_t* fileSize) {
    // Non-blocking, so that opening a FIFO returns at once; it is refused below anyway.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) return errno;
    struct stat st {};
    // A failed fstat gives its errno and anything but a regular file gives EINVAL; either way the
    // read loop below never runs.
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    std::string text;
    char block[65536];
    try {
        while (error == 0 && text.size() < maxBytes) {
            // Each read asks for one block at most and never past maxBytes: with maxBytes 100000,
            // the reads ask for 65536 and then 34464 bytes.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof block, maxBytes - text.size()));
            const ssize_t n = ::read(fd, block, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            // A read of zero bytes is the end of the file and ends the loop without an error.
            if (n <= 0) break;
            text.append(block, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    ::close(fd);
    if (error != 0) return error;
    // This size is taken by fstat before reading, so it can differ from the text read if the file
    // changed meanwhile; ReadFileHead compares the two.
    if (fileSize) *fileSize = static_cast<uint64_t>(st.st_size);
    out = std::move(text);
    return 0;
}
