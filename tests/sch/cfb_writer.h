// Test helper: builds compound-file images in memory (header, FAT, directory, mini FAT, mini stream
// and normal streams in consecutive sectors, as [MS-CFB] lays them out) and patches them.
// The children of each storage form one chain of right siblings, so the in-order walk meets them in
// the order given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace cfbtest {

// Ends a sector chain in the FAT and mini FAT, and stands for "no sectors" in start fields. kFree
// marks unused FAT slots and empty directory links. kFatSect marks the sectors that hold the FAT
// itself.
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatSect = 0xFFFFFFFD;

struct Entry {
    std::string path;  // "Name" under the root, "Storage/Name" inside a storage listed before it
    std::vector<uint8_t> data;
    bool storage = false;
};

struct Image {
    std::vector<uint8_t> bytes;
    uint32_t sectorSize = 512;
    uint32_t dirStart = 0;
    // Storages and empty streams keep kEnd here, because both loops in Build skip them.
    std::vector<uint32_t> start;  // first sector (or mini sector) of each entry, in the order given

    // Sector 0 begins right after the header, which fills one sector's worth of bytes: with
    // 512-byte sectors, sector 2 starts at 1536.
    size_t sectorOffset(uint32_t sector) const { return (size_t(sector) + 1) * sectorSize; }
    // FAT sectors are the first sectors of the image.
    size_t fatEntryOffset(uint32_t sector) const {
        const uint32_t perSector = sectorSize / 4;
        // Each FAT sector holds sectorSize/4 entries. With 512-byte sectors, the entry for sector
        // 130 is in FAT sector 1 at slot 2, so its offset is 1024 + 8 = 1032.
        return sectorOffset(sector / perSector) + 4 * (sector % perSector);
    }
    // Entry 0 is the root; the entries given follow from 1.
    size_t dirEntryOffset(uint32_t entry) const { return sectorOffset(dirStart) + size_t(entry) * 128; }
};

inline void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    for (int i = 0; i < 2; ++i) b[off + i] = uint8_t(v >> (8 * i));
}
inline void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}
inline void Put64(std::vector<uint8_t>& b, size_t off, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Bytes 0..n-1 with a pattern that shows misplaced sectors.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The i*7 term alone repeats every 256 bytes, and the i/251 term breaks that period so
    // equal-looking sectors differ.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed + i / 251);
    return v;
}

// A shift of 9 gives 512-byte sectors and 12 gives 4096. Streams shorter than miniCutoff go to the
// mini stream and longer ones get normal sectors.
inline Image Build(const std::vector<Entry>& entries, uint16_t shift = 9, uint32_t miniCutoff = 4096) {
    Image img;
    const uint32_t ss = 1u << shift;
    img.sectorSize = ss;
    auto sectorsFor = [&](size_t bytes) { return uint32_t((bytes + ss - 1) / ss); };

    // Mini stream and mini FAT.
    std::vector<uint8_t> mini;
    std::vector<uint32_t> miniFat;
    img.start.assign(entries.size(), kEnd);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // Storages, empty streams and streams at or above the cutoff never use the mini stream.
        if (e.storage || e.data.empty() || e.data.size() >= miniCutoff) continue;
        const uint32_t first = uint32_t(miniFat.size());
        // Mini sectors are 64 bytes, so a 100-byte stream takes 2. Its mini FAT chain is first ->
        // first+1 -> kEnd.
        const uint32_t count = uint32_t((e.data.size() + 63) / 64);
        for (uint32_t k = 0; k < count; ++k) miniFat.push_back(k + 1 < count ? first + k + 1 : kEnd);
        img.start[i] = first;
        mini.insert(mini.end(), e.data.begin(), e.data.end());
        // Pads to whole mini sectors, so the next stream starts on a 64-byte boundary that matches
        // its mini FAT index.
        mini.resize(size_t(miniFat.size()) * 64, 0);
    }

    // The +1 is the root entry. Each entry takes 128 bytes, so 3 entries need 512 bytes, which is
    // one 512-byte sector.
    const uint32_t dirSectors = sectorsFor((entries.size() + 1) * 128);
    const uint32_t miniFatSectors = sectorsFor(miniFat.size() * 4);
    const uint32_t miniSectors = sectorsFor(mini.size());
    uint32_t streamSectors = 0;
    for (const Entry& e : entries)
        if (!e.storage && e.data.size() >= miniCutoff) streamSectors += sectorsFor(e.data.size());
    const uint32_t data = dirSectors + miniFatSectors + miniSectors + streamSectors;
    uint32_t fatSectors = 1;
    while (uint64_t(fatSectors) * (ss / 4) < data + fatSectors) ++fatSectors;
    const uint32_t total = fatSectors + data;

    // The +1 is the header's slot before sector 0.
    img.bytes.assign((size_t(total) + 1) * ss, 0);
    std::vector<uint8_t>& b = img.bytes;
    std::vector<uint32_t> fat(size_t(fatSectors) * (ss / 4), kFree);
    uint32_t next = 0;
    // Hands out count consecutive sectors from next, each linked to the following one. It returns
    // the first sector, or kEnd when count is 0.
    auto chain = [&](uint32_t count) {
        const uint32_t first = count ? next : kEnd;
        for (uint32_t k = 0; k < count; ++k, ++next) fat[next] = k + 1 < count ? next + 1 : kEnd;
        return first;
    };
    // FAT sectors must come first, because fatEntryOffset and the header's FAT list assume they
    // are sectors 0..fatSectors-1.
    for (uint32_t k = 0; k < fatSectors; ++k, ++next) fat[next] = kFatSect;
    // The order of allocation fixes the layout: directory, mini FAT, mini stream, then the large
    // streams in entry order.
    img.dirStart = chain(dirSectors);
    const uint32_t miniFatStart = chain(miniFatSectors);
    const uint32_t miniStart = chain(miniSectors);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.storage || e.data.size() < miniCutoff) continue;
        img.start[i] = chain(sectorsFor(e.data.size()));
        std::memcpy(&b[img.sectorOffset(img.start[i])], e.data.data(), e.data.size());
    }
    if (miniSectors) std::memcpy(&b[img.sectorOffset(miniStart)], mini.data(), mini.size());
    for (size_t k = 0; k < miniFat.size(); ++k) Put32(b, img.sectorOffset(miniFatStart) + 4 * k, miniFat[k]);
    for (size_t k = 0; k < fat.size(); ++k) Put32(b, img.fatEntryOffset(uint32_t(k)), fat[k]);

    // Header.
    const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), magic, 8);
    Put16(b, 24, 0x3E);
    Put16(b, 26, shift == 12 ? 4 : 3);
    Put16(b, 28, 0xFFFE);
    Put16(b, 30, shift);
    Put16(b, 32, 6);
    Put32(b, 40, shift == 12 ? dirSectors : 0);
    Put32(b, 44, fatSectors);
    Put32(b, 48, img.dirStart);
    Put32(b, 56, miniCutoff);
    Put32(b, 60, miniFatStart);
    Put32(b, 64, miniFatSectors);
    Put32(b, 68, kEnd);
    Put32(b, 72, 0);
    for (uint32_t k = 0; k < 109; ++k) Put32(b, 76 + 4 * k, k < fatSectors ? k : kFree);

    // Directory: the root, then the entries; siblings chained through right.
    auto writeEntry = [&](uint32_t index, const std::string& name, uint8_t type, uint32_t start, uint64_t size) {
        const size_t off = img.dirEntryOffset(index);
        // Each byte of the name is widened to a 16-bit unit, for at most 31 characters. The length
        // field counts bytes including the terminator: "Root Entry" gives (10+1)*2 = 22.
        for (size_t c = 0; c < name.size() && c < 31; ++c) Put16(b, off + 2 * c, uint8_t(name[c]));
        Put16(b, off + 64, uint16_t((std::min<size_t>(name.size(), 31) + 1) * 2));
        b[off + 66] = type;
        b[off + 67] = 1;
        // All three links start empty, and the loop below fills in the child and right links it
        // needs.
        Put32(b, off + 68, kFree);
        Put32(b, off + 72, kFree);
        Put32(b, off + 76, kFree);
        Put32(b, off + 116, start);
        Put64(b, off + 120, size);
    };
    // The root's start and size describe the whole mini stream.
    writeEntry(0, "Root Entry", 5, miniSectors ? miniStart : kEnd, mini.size());
    // Indexed by directory entry number, each slot holds the last child linked under that parent.
    std::vector<uint32_t> lastChild(entries.size() + 1, kFree);  // per parent entry number
    std::map<std::string, uint32_t> storages;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const uint32_t index = uint32_t(i + 1);
        const size_t slash = e.path.rfind('/');
        uint32_t parent = 0;
        if (slash != std::string::npos) {
            const auto it = storages.find(e.path.substr(0, slash));
            // A storage path that was not seen earlier leaves parent at 0, so the entry lands
            // under the root but still keeps only the name after the slash.
            if (it != storages.end()) parent = it->second;
        }
        // A storage is registered only after its own parent lookup, so it must come before its
        // children in the list.
        if (e.storage) storages[e.path] = index;
        const std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
        writeEntry(index, name, e.storage ? 1 : 2, e.storage ? 0 : img.start[i], e.storage ? 0 : e.data.size());
        // The first child goes into the parent's child field at 76. Later children go into the
        // previous sibling's right field at 72, which forms a chain in the given order.
        if (lastChild[parent] == kFree)
            Put32(b, img.dirEntryOffset(parent) + 76, index);
        else
            Put32(b, img.dirEntryOffset(lastChild[parent]) + 72, index);
        lastChild[parent] = index;
    }
    return img;
}

}  // namespace cfbtest
