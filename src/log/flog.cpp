// Log file: each message reopens the file, so it is complete on disk when flog returns.
#include "flog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "file-io.h"

std::filesystem::path flogfile;

namespace {

int64_t flog_its = 0;

constexpr size_t kBufferSize = 10240;
constexpr size_t kFormatLimit = kBufferSize - 1;  // leaves 10,238 bytes of text and the zero byte

// Opens the log for writing without following a symbolic link planted at its name, and only when it
// is a regular file (a FIFO would block or swallow the log). -1 when it cannot be used.
int open_log(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0644);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the file for appending and only then formats, so a message to an unwritable file costs
// no formatting. The stamp and the text go out in one append.
void append_message(const std::filesystem::path& path, bool stamped, const char* format, va_list args) {
    if (path.empty()) return;
    const int fd = open_log(path, O_APPEND);
    if (fd < 0) return;
    std::string line;
    if (stamped) line = fmt::format("{:06} ", static_cast<uint64_t>(flog_millis() - flog_its));
    char buffer[kBufferSize];
    vsnprintf(buffer, kFormatLimit, format, args);
    line += buffer;
    WriteAll(fd, line.data(), line.size());  // a log that cannot be written has nobody to tell
    ::close(fd);
}

}  // namespace

int flog_init(std::filesystem::path path) {
    flogfile = std::move(path);
    flog_its = flog_millis();
    // Emptied only once it is known to be our own regular file, never through a link.
    const int fd = open_log(flogfile, 0);
    if (fd >= 0) {
        [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);  // nothing to report it to
        ::close(fd);
    }
    return 0;
}

int flog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    append_message(flogfile, true, format, args);
    va_end(args);
    return 0;
}

namespace {

int64_t steady_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t (*flog_clock)() = steady_millis;

int64_t flog_millis() { return flog_clock(); }

std::filesystem::path flog_flogfilename() { return flogfile; }

int flog_direct(std::filesystem::path path, const char* format, ...) {
    va_list args;
    va_start(args, format);
    append_message(path, true, format, args);
    va_end(args);
    return 0;
}

int flog_raw(const char* format, ...) {
    va_list args;
    va_start(args, format);
    append_message(flogfile, false, format, args);
    va_end(args);
    return 0;
}
