// The program's log file: one time-stamped append per message, opened and closed each time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The log file; empty until flog_init.
extern std::filesystem::path flogfile;

// Names and empties the log file and starts the clock of its time stamps. Always 0.
int flog_init(std::filesystem::path path);
// Appends "<ms since init, 6+ digits> <message>"; the message keeps its first 10,238 bytes.
// A message that cannot be written is dropped. Always 0.
int flog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Steady-clock milliseconds, read through flog_clock.
int64_t flog_millis();
// The clock behind flog_millis: the steady clock unless a test puts its own in place.
extern int64_t (*flog_clock)();
std::filesystem::path flog_flogfilename();
// As flog, to another file.
int flog_direct(std::filesystem::path path, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As flog, without the time stamp.
int flog_raw(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Base name of the calling source file, for the "%s:%d: " prefix every message carries.
constexpr const char* flog_basename(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') base = p + 1;
    return base;
}
#define FLOG_HERE flog_basename(__FILE__), __LINE__
