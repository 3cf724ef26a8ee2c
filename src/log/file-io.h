// Reading and writing whole files, shared by the log, the exchange files, the schematic readers and
// the PDF writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all size bytes, going on after interrupted and partial writes. 0, or the errno value of
// the write that failed (EIO for one that wrote nothing).
int WriteAll(int fd, const void* data, size_t size);

// Reads a regular file into out: all of it, or its first maxBytes bytes when it holds more, in blocks
// that trust no size taken up front. A directory, FIFO or device is refused unread (EINVAL; never
// blocks on one), and with noFollow so is a symbolic link at the path. fileSize, when given, gets the
// size the file had when opened. 0, or an errno value (ENOMEM when out cannot hold the text); out is
// left as it was on failure.
int ReadRegularFile(const char* path, std::string& out, uint64_t maxBytes = UINT64_MAX, bool noFollow = false,
                    uint64_t* fileSize = nullptr);
