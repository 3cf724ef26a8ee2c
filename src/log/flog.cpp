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

void write_formatted(FILE* f, const char* format, va_list args) {
    char buffer[kBufferSize];
    vsnprintf(buffer, kFormatLimit, format, args);
    fputs(buffer, f);
}

}  // namespace

int flog_init(std::filesystem::path path) {
    flogfile = std::move(path);
    flog_its = flog_millis();
    if (FILE* f = fopen(flogfile.c_str(), "wb")) fclose(f);
    return 0;
}

int flog(const char* format, ...) {
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, kFormatLimit, format, args);
    va_end(args);
    if (flogfile.empty()) return 0;
    FILE* f = fopen(flogfile.c_str(), "ab");
    if (!f) return 0;
    write_stamp(f);
    fputs(buffer, f);
    fclose(f);
    return 0;
}

int64_t flog_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path flog_flogfilename() { return flogfile; }

int flog_direct(std::filesystem::path path, const char* format, ...) {
    if (path.empty()) return 0;
    FILE* f = fopen(path.c_str(), "ab");
    if (!f) return 0;
    write_stamp(f);
    va_list args;
    va_start(args, format);
    write_formatted(f, format, args);
    va_end(args);
    fclose(f);
    return 0;
}

int flog_raw(const char* format, ...) {
    if (flogfile.empty()) return 0;
    FILE* f = fopen(flogfile.c_str(), "ab");
    if (!f) return 0;
    va_list args;
    va_start(args, format);
    write_formatted(f, format, args);
    va_end(args);
    fclose(f);
    return 0;
}
