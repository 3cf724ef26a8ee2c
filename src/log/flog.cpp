// Log file: each message reopens the file, so it is complete on disk when flog returns.
#include "flog.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>

std::filesystem::path flogfile;

namespace {

int64_t flog_its = 0;

constexpr size_t kBufferSize = 10240;
constexpr size_t kFormatLimit = kBufferSize - 1;  // leaves 10,238 bytes of text and the zero byte

void write_stamp(FILE* f) {
    std::string stamp = fmt::format("{:06} ", static_cast<uint64_t>(flog_millis() - flog_its));
    fwrite(stamp.data(), 1, stamp.size(), f);
}

// Opens the file for appending and only then formats, so a message to an unwritable file costs
// no formatting.
void append_message(const std::filesystem::path& path, bool stamped, const char* format, va_list args) {
    if (path.empty()) return;
    FILE* f = fopen(path.c_str(), "ab");
    if (!f) return;
    if (stamped) write_stamp(f);
    char buffer[kBufferSize];
    vsnprintf(buffer, kFormatLimit, format, args);
    fputs(buffer, f);
    fclose(f);
}

}  // namespace

int flog_init(std::filesystem::path path) {
    flogfile = std::move(path);
    flog_its = flog_millis();
    if (FILE* f = fopen(flogfile.c_str(), "wb")) fclose(f);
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
