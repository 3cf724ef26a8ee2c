// For fuzz entries of readers that take a path: the input written to a per-process temporary file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// Writes the bytes to a file named with suffix in the temporary directory; its path, or empty
// when it cannot be written. The caller removes it.
inline std::string FuzzWriteTemp(const uint8_t* data, size_t size, const char* suffix) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quillon_fuzz_" + std::to_string(getpid()) + suffix)).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok ? path : std::string();
}

// Writes the bytes to a temporary file named with suffix, hands its path to load and removes the
// file again; nothing happens when it cannot be written.
template <class Load>
void FuzzThroughFile(const uint8_t* data, size_t size, const char* suffix, Load load) {
    const std::string path = FuzzWriteTemp(data, size, suffix);
    if (path.empty()) return;
    load(path);
    std::remove(path.c_str());
}
