// Read-only reader of Microsoft compound files ([MS-CFB], OLE2 structured storage) over an image held
// in memory, and the bounds-checked byte cursor that every binary read of schematic import goes
// through. Internal to schematic import.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace sch {

// Little-endian unsigned reads over a byte range that never look outside it. Random access by
// offset (readAt, spanAt) and sequential reads from a position (read, take); a read that does not
// fit fails and leaves the position alone.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, uint64_t size) : base(data), length(size) {}

    uint64_t size() const { return length; }
    uint64_t remaining() const { return length - pos; }

    // The n bytes at off, or null when they do not lie wholly inside the range.
    const uint8_t* spanAt(uint64_t off, uint64_t n) const {
        if (off > length || n > length - off) return nullptr;
        return base + off;
    }
    // T is uint8_t, uint16_t, uint32_t or uint64_t; false when the value does not fit.
    template <class T>
    bool readAt(uint64_t off, T& out) const {
        const uint8_t* p = spanAt(off, sizeof(T));
        if (!p) return false;
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
        out = v;
        return true;
    }
    // As readAt, with 0 for a value that does not fit.
    template <class T>
    T at(uint64_t off) const {
        T v = 0;
        readAt(off, v);
        return v;
    }

    template <class T>
    bool read(T& out) {
        if (!readAt(pos, out)) return false;
        pos += sizeof(T);
        return true;
    }
    const uint8_t* take(uint64_t n) {
        const uint8_t* p = spanAt(pos, n);
        if (p) pos += n;
        return p;
    }

private:
    const uint8_t* base;
    uint64_t length;
    uint64_t pos = 0;
};

inline constexpr uint8_t kCFBMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// One compound file. The image passed to parse is not copied and must outlive every getStream.
// Everything gathered (tables, directory, streams) is bounded by the size of the image: chains stop
// at a repeated sector, at a sector outside the image or outside the table, and a stream never
// comes back longer than its recorded size.
class CFBReader {
public:
    struct DirEntry {
        std::string name;  // low byte of each UTF-16 code unit
        uint8_t type = 0;  // 1 storage, 2 stream, 5 root storage
        uint32_t left = 0xFFFFFFFF;
        uint32_t right = 0xFFFFFFFF;
        uint32_t child = 0xFFFFFFFF;
        uint32_t start = 0;
        uint64_t size = 0;
    };

    // Reads the header, the allocation tables and the directory; false for a file that is not a
    // compound file or whose FAT or directory cannot be read.
    bool parse(const uint8_t* data, uint64_t size);
    // Paths join storage and stream names with "/", root excluded; compared byte for byte.
    bool hasStream(const std::string& path) const;
    // The stream's bytes; empty when there is no such stream. Short when its chain ends early.
    std::vector<uint8_t> getStream(const std::string& path) const;

private:
    const uint8_t* sectorPtr(uint32_t sector) const;
    std::vector<uint8_t> readNormalChain(uint32_t start, uint64_t size) const;
    std::vector<uint8_t> readMiniChain(uint32_t start, uint64_t size) const;
    void walkTree(uint32_t first);

    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint32_t sectorSize = 512;
    uint32_t miniSectorSize = 64;
    uint32_t miniCutoff = 4096;
    std::vector<uint32_t> fat;
    std::vector<uint32_t> miniFat;
    std::vector<uint8_t> miniStream;
    std::vector<DirEntry> dirs;
    std::unordered_map<std::string, uint64_t> streams;
};

}  // namespace sch
