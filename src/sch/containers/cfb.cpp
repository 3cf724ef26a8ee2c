// Compound-file reader: header, FAT via the DIFAT, directory, mini FAT and mini stream, stream
// lookup by path. Layout as in [MS-CFB]; every walk is bounded by the image.
#include "containers/cfb.h"

#include <algorithm>
#include <cstring>

namespace sch {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;  // also the lowest of the special sector numbers
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint64_t kDirEntrySize = 128;
// Storages nested deeper than this are not descended into; real documents nest one or two levels,
// and the bound keeps the paths of a hostile directory from growing with the square of its size.
constexpr int kMaxStorageDepth = 16;

}  // namespace

const uint8_t* CFBReader::sectorPtr(uint32_t sector) const {
    return ByteCursor(data, size).spanAt((uint64_t(sector) + 1) * sectorSize, sectorSize);
}

std::vector<uint8_t> CFBReader::readNormalChain(uint32_t start, uint64_t want) const {
    std::vector<uint8_t> out;
    if (want > 0) out.reserve(std::min(want, size));
    // A sound chain never returns to a sector: the first repeat ends it, so a chain gathers at
    // most each sector of the image once.
    std::vector<bool> seen(fat.size());
    for (uint32_t cur = start; cur < fat.size() && !seen[cur]; cur = fat[cur]) {
        seen[cur] = true;
        const uint8_t* p = sectorPtr(cur);
        if (!p) break;
        out.insert(out.end(), p, p + sectorSize);
        if (want > 0 && out.size() >= want) {
            out.resize(want);
            break;
        }
    }
    return out;
}

std::vector<uint8_t> CFBReader::readMiniChain(uint32_t start, uint64_t want) const {
    std::vector<uint8_t> out;
    out.reserve(std::min<uint64_t>(want, miniStream.size()));
    const ByteCursor mini(miniStream.data(), miniStream.size());
    std::vector<bool> seen(miniFat.size());
    for (uint32_t cur = start; cur < kEndOfChain;) {
        const uint8_t* p = mini.spanAt(uint64_t(cur) * miniSectorSize, miniSectorSize);
        if (!p) break;
        if (cur < seen.size()) {
            if (seen[cur]) break;
            seen[cur] = true;
        }
        out.insert(out.end(), p, p + miniSectorSize);
        if (out.size() >= want) {
            out.resize(want);
            break;
        }
        if (cur >= miniFat.size()) break;
        cur = miniFat[cur];
    }
    return out;
}

bool CFBReader::parse(const uint8_t* image, uint64_t imageSize) {
    *this = CFBReader();
    if (!image || imageSize < 512 || std::memcmp(image, kCFBMagic, sizeof kCFBMagic) != 0) return false;
    const ByteCursor header(image, imageSize);
    const uint16_t shift = header.at<uint16_t>(30);
    const uint16_t miniShift = header.at<uint16_t>(32);
    if (shift < 9 || shift > 16 || miniShift != 6) return false;
    data = image;
    size = imageSize;
    sectorSize = 1u << shift;
    miniSectorSize = 1u << miniShift;
    miniCutoff = header.at<uint32_t>(56);
    const uint32_t fatCount = header.at<uint32_t>(44);
    const uint32_t firstDir = header.at<uint32_t>(48);
    const uint32_t firstMiniFat = header.at<uint32_t>(60);
    const uint32_t miniFatCount = header.at<uint32_t>(64);
    const uint32_t firstDifat = header.at<uint32_t>(68);
    const uint32_t difatCount = header.at<uint32_t>(72);

    // FAT sector numbers: the header's array, then the DIFAT chain. The list never holds more
    // sectors than the image has, whatever the header claims.
    const uint64_t imageSectors = size / sectorSize > 0 ? size / sectorSize - 1 : 0;
    const uint64_t fatWanted = std::min<uint64_t>(fatCount, imageSectors);
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(fatWanted);
    auto addFatSector = [&](uint32_t s) {
        if (s < kEndOfChain && fatSectors.size() < fatWanted) fatSectors.push_back(s);
    };
    for (uint32_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatWanted; ++i)
        addFatSector(header.at<uint32_t>(76 + 4 * i));
    const uint32_t perDifat = sectorSize / 4 - 1;
    uint32_t difat = firstDifat;
    for (uint64_t step = 0;
         step < difatCount && step < imageSectors && difat < kEndOfChain && fatSectors.size() < fatWanted; ++step) {
        const uint8_t* p = sectorPtr(difat);
        if (!p) break;
        const ByteCursor sector(p, sectorSize);
        for (uint32_t k = 0; k < perDifat && fatSectors.size() < fatWanted; ++k)
            addFatSector(sector.at<uint32_t>(4 * k));
        difat = sector.at<uint32_t>(4 * perDifat);
    }

    fat.reserve(fatSectors.size() * (sectorSize / 4));
    for (uint32_t s : fatSectors) {
        const uint8_t* p = sectorPtr(s);
        if (!p) return false;
        const ByteCursor sector(p, sectorSize);
        for (uint32_t k = 0; k < sectorSize / 4; ++k) fat.push_back(sector.at<uint32_t>(4 * k));
    }

    const std::vector<uint8_t> dir = readNormalChain(firstDir, 0);
    if (dir.size() < kDirEntrySize) return false;
    const ByteCursor dirBytes(dir.data(), dir.size());
    dirs.resize(dir.size() / kDirEntrySize);
    for (size_t i = 0; i < dirs.size(); ++i) {
        const uint64_t base = i * kDirEntrySize;
        DirEntry& e = dirs[i];
        const uint16_t nameBytes = dirBytes.at<uint16_t>(base + 64);
        if (nameBytes >= 2 && nameBytes <= 64)
            for (uint16_t c = 0; c < nameBytes / 2 - 1; ++c)
                e.name.push_back(static_cast<char>(dirBytes.at<uint8_t>(base + 2 * c)));
        e.type = dirBytes.at<uint8_t>(base + 66);
        e.left = dirBytes.at<uint32_t>(base + 68);
        e.right = dirBytes.at<uint32_t>(base + 72);
        e.child = dirBytes.at<uint32_t>(base + 76);
        e.start = dirBytes.at<uint32_t>(base + 116);
        e.size = sectorSize == 512 ? dirBytes.at<uint32_t>(base + 120) : dirBytes.at<uint64_t>(base + 120);
    }

    if (firstMiniFat < kEndOfChain && miniFatCount != 0) {
        const std::vector<uint8_t> bytes = readNormalChain(firstMiniFat, 0);
        const ByteCursor table(bytes.data(), bytes.size());
        miniFat.resize(bytes.size() / 4);
        for (size_t k = 0; k < miniFat.size(); ++k) miniFat[k] = table.at<uint32_t>(4 * k);
    }
    if (dirs[0].type == 5 && dirs[0].size != 0) miniStream = readNormalChain(dirs[0].start, dirs[0].size);
    if (dirs[0].child < dirs.size()) walkTree(dirs[0].child);
    return true;
}

// In-order walk of the red-black sibling trees (left, self, right), descending into storages
// where they stand, so a later duplicate path replaces an earlier one. Iterative, and each entry
// is visited once, so a directory whose links loop or run deep neither hangs nor overflows.
void CFBReader::walkTree(uint32_t first) {
    struct Step {
        uint32_t entry;
        size_t parent;  // index into parents
        bool emit;      // false: expand the sibling tree; true: record or descend
    };
    struct Parent {
        std::string path;
        int depth;
    };
    std::vector<Parent> parents{{std::string(), 0}};
    std::vector<bool> visited(dirs.size());
    visited[0] = true;  // the root is never part of a path
    std::vector<Step> stack{{first, 0, false}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (step.entry >= dirs.size()) continue;
        const DirEntry& e = dirs[step.entry];
        if (!step.emit) {
            if (visited[step.entry]) continue;
            visited[step.entry] = true;
            stack.push_back({e.right, step.parent, false});
            stack.push_back({step.entry, step.parent, true});
            stack.push_back({e.left, step.parent, false});
            continue;
        }
        const Parent& parent = parents[step.parent];
        std::string path = parent.path.empty() ? e.name : parent.path + "/" + e.name;
        if (e.type == 2) {
            streams[path] = step.entry;
        } else if (e.type == 1 && e.child < dirs.size() && parent.depth < kMaxStorageDepth) {
            const int depth = parent.depth + 1;
            parents.push_back({std::move(path), depth});
            stack.push_back({e.child, parents.size() - 1, false});
        }
    }
}

bool CFBReader::hasStream(const std::string& path) const { return streams.count(path) != 0; }

std::vector<uint8_t> CFBReader::getStream(const std::string& path) const {
    const auto it = streams.find(path);
    if (it == streams.end()) return {};
    const DirEntry& e = dirs[it->second];
    if (e.size == 0) return {};
    if (e.size < miniCutoff) return readMiniChain(e.start, e.size);
    return readNormalChain(e.start, e.size);
}

}  // namespace sch
