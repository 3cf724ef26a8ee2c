// Writing whole buffers to file descriptors, shared by the log, the exchange files and the PDF writer.
#pragma once

#include <cstddef>

// Writes all size bytes, going on after interrupted and partial writes. 0, or the errno value of
// the write that failed (EIO for one that wrote nothing).
int WriteAll(int fd, const void* data, size_t size);
