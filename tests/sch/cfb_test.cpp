// Compound-file reader against images built here: header checks, both sector sizes, mini and normal
// streams at the cut-off, storage paths and duplicate names, and damaged or hostile images, whose
// reading must stay within the size of the image.
#include "containers/cfb.h"

#include <gtest/gtest.h>

#include "cfb_writer.h"
#include "heap_accounting.h"

namespace {

using cfbtest::Build;
using cfbtest::Bytes;
using cfbtest::Entry;
using cfbtest::Pattern;
using cfbtest::Put16;
using cfbtest::Put32;
using cfbtest::Put64;

// Heap bytes that parse plus reading every named stream needed beyond what was live before.
size_t PeakExtra(const std::vector<uint8_t>& image, const std::vector<std::string>& paths, bool* parsed = nullptr) {
    const size_t base = heap_accounting::held;
    heap_accounting::peak = base;
    {
        sch::CFBReader r;
        const bool ok = r.parse(image.data(), image.size());
        if (parsed) *parsed = ok;
        for (const std::string& p : paths) {
            const std::vector<uint8_t> s = r.getStream(p);
            EXPECT_LE(s.size(), image.size()) << p;
        }
    }
    return heap_accounting::peak - base;
}

TEST(CfbReader, RejectsBadHeaders) {
    const std::vector<uint8_t> good = Build({{"FileHeader", Bytes("abc")}}).bytes;
    struct Case {
        const char* name;
        size_t offset;  // patched 16-bit value, or the new length when offset is SIZE_MAX
        uint16_t value;
    };
    const Case cases[] = {
        {"511 bytes", SIZE_MAX, 511}, {"wrong first byte", 0, 0xCFD1}, {"sector shift 8", 30, 8},
        {"sector shift 17", 30, 17},  {"mini shift 7", 32, 7},         {"mini shift 5", 32, 5},
        {"no directory", 48, 0xFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = good;
        if (c.offset == SIZE_MAX)
            img.resize(c.value);
        else
            Put16(img, c.offset, c.value);
        if (c.offset == 48) Put16(img, 50, 0xFFFF);  // first directory sector 0xFFFFFFFE
        sch::CFBReader r;
        EXPECT_FALSE(r.parse(img.data(), img.size()));
        EXPECT_FALSE(r.hasStream("FileHeader"));
        EXPECT_TRUE(r.getStream("FileHeader").empty());
    }
    sch::CFBReader r;
    EXPECT_FALSE(r.parse(nullptr, 4096));
    EXPECT_FALSE(r.hasStream("FileHeader"));
}

TEST(CfbReader, ReadsStreamsAtBothSectorSizes) {
    const std::vector<Entry> entries = {
        {"FileHeader", Pattern(100, 1)},    // mini stream
        {"Below", Pattern(4095, 2)},        // last size in the mini stream
        {"AtCutoff", Pattern(4096, 3)},     // first size in normal sectors
        {"Big", Pattern(20000, 4)},         //
        {"Empty", {}},                      //
        {"Storage", {}, true},              //
        {"Storage/Data", Pattern(700, 5)},  //
        {"Storage/Huge", Pattern(9000, 6)},
    };
    for (uint16_t shift : {9, 10, 12}) {
        SCOPED_TRACE(shift);
        const cfbtest::Image img = Build(entries, shift);
        sch::CFBReader r;
        ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
        for (const Entry& e : entries) {
            if (e.storage) {
                EXPECT_FALSE(r.hasStream(e.path));
                continue;
            }
            EXPECT_TRUE(r.hasStream(e.path)) << e.path;
            EXPECT_EQ(r.getStream(e.path), e.data) << e.path;
        }
        EXPECT_FALSE(r.hasStream("fileheader"));
        EXPECT_FALSE(r.hasStream("Data"));
        EXPECT_FALSE(r.hasStream("Root Entry/FileHeader"));
        EXPECT_TRUE(r.getStream("Missing").empty());
    }
}

// 512-byte sectors read a 32-bit stream size; larger sectors read all 64 bits, and a stream whose
// recorded size exceeds its chain comes back as long as the chain.
TEST(CfbReader, StreamSizeWidthFollowsSectorSize) {
    const std::vector<uint8_t> data = Pattern(5000, 9);
    for (uint16_t shift : {9, 12}) {
        SCOPED_TRACE(shift);
        cfbtest::Image img = Build({{"Big", data}}, shift);
        Put32(img.bytes, img.dirEntryOffset(1) + 124, 1);  // high half of the size
        sch::CFBReader r;
        ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
        const std::vector<uint8_t> got = r.getStream("Big");
        if (shift == 9) {
            EXPECT_EQ(got, data);
        } else {
            ASSERT_EQ(got.size(), 8192u);  // two whole sectors, then the chain ends
            EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        }
    }
}

TEST(CfbReader, NamesAndPaths) {
    // The later of two equal paths in the in-order walk wins.
    cfbtest::Image img = Build({{"Dup", Bytes("first")}, {"Dup", Bytes("second")}, {"Keep", Bytes("k")}});
    sch::CFBReader r;
    ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
    EXPECT_EQ(r.getStream("Dup"), Bytes("second"));

    // Name lengths 0 and 66 give the empty name; 64 is the longest accepted.
    for (uint16_t len : {0, 66}) {
        SCOPED_TRACE(len);
        Put16(img.bytes, img.dirEntryOffset(3) + 64, len);
        ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
        EXPECT_FALSE(r.hasStream("Keep"));
        EXPECT_EQ(r.getStream(""), Bytes("k"));
    }
    // Only the low byte of each UTF-16 unit counts.
    Put16(img.bytes, img.dirEntryOffset(3) + 64, 10);
    Put16(img.bytes, img.dirEntryOffset(3) + 0, 0x4100 | 'K');
    ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
    EXPECT_TRUE(r.hasStream("Keep"));
}

// A file cut inside its last sector loses that sector; a sector partly inside counts as missing.
TEST(CfbReader, PartialLastSectorIsMissing) {
    const std::vector<uint8_t> data = Pattern(6000, 3);
    cfbtest::Image img = Build({{"Big", data}});
    img.bytes.resize(img.bytes.size() - 100);
    sch::CFBReader r;
    ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
    const std::vector<uint8_t> got = r.getStream("Big");
    EXPECT_EQ(got.size(), 5632u);  // 11 of 12 sectors
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

TEST(CfbReader, DamagedChainsEndEarly) {
    const std::vector<uint8_t> big = Pattern(5000, 1);
    const std::vector<uint8_t> small = Pattern(300, 2);
    struct Case {
        const char* name;
        void (*damage)(cfbtest::Image&);
        size_t bigSize, smallSize;
    };
    const Case cases[] = {
        {"normal chain loops to its start",
         [](cfbtest::Image& i) { Put32(i.bytes, i.fatEntryOffset(i.start[0] + 3), i.start[0]); }, 2048, 300},
        {"normal chain points past the FAT",
         [](cfbtest::Image& i) { Put32(i.bytes, i.fatEntryOffset(i.start[0] + 1), 0x00FFFFFF); }, 1024, 300},
        {"normal chain points into the FAT but past the image",
         [](cfbtest::Image& i) { Put32(i.bytes, i.fatEntryOffset(i.start[0]), 120); }, 512, 300},
        {"mini chain loops to itself",
         [](cfbtest::Image& i) {
             Put32(i.bytes, i.sectorOffset(i.start[0] - 2) + 4 * (i.start[1] + 1), i.start[1] + 1);
         },
         5000, 128},
        {"huge recorded sizes",
         [](cfbtest::Image& i) {
             Put32(i.bytes, i.dirEntryOffset(1) + 120, 0xFFFFFFF0);
             Put32(i.bytes, i.dirEntryOffset(2) + 120, 4000);
         },
         5120, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfbtest::Image img = Build({{"Big", big}, {"Small", small}});
        c.damage(img);
        sch::CFBReader r;
        ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
        const std::vector<uint8_t> b = r.getStream("Big");
        const std::vector<uint8_t> s = r.getStream("Small");
        EXPECT_EQ(b.size(), c.bigSize);
        EXPECT_EQ(s.size(), c.smallSize);
        EXPECT_TRUE(std::equal(b.begin(), b.begin() + std::min(b.size(), big.size()), big.begin()));
        EXPECT_TRUE(std::equal(s.begin(), s.begin() + std::min(s.size(), small.size()), small.begin()));
    }
}

TEST(CfbReader, FatSectorOutsideImageFails) {
    cfbtest::Image img = Build({{"FileHeader", Bytes("abc")}});
    Put32(img.bytes, 76, 500);
    sch::CFBReader r;
    EXPECT_FALSE(r.parse(img.bytes.data(), img.bytes.size()));
}

// Directory links that loop or run long neither hang nor overflow the stack, and a stream stays
// reachable through the links that remain sound.
TEST(CfbReader, DirectoryCyclesAndLongSiblingLists) {
    cfbtest::Image img = Build({{"Storage", {}, true}, {"Storage/Data", Bytes("d")}, {"FileHeader", Bytes("h")}});
    Put32(img.bytes, img.dirEntryOffset(2) + 68, 1);  // Data's left: back to its storage
    Put32(img.bytes, img.dirEntryOffset(2) + 72, 0);  // Data's right: the root
    Put32(img.bytes, img.dirEntryOffset(3) + 76, 3);  // a stream's child: itself (not followed)
    Put32(img.bytes, img.dirEntryOffset(3) + 68, 3);  // its left: itself
    sch::CFBReader r;
    ASSERT_TRUE(r.parse(img.bytes.data(), img.bytes.size()));
    EXPECT_EQ(r.getStream("Storage/Data"), Bytes("d"));
    EXPECT_EQ(r.getStream("FileHeader"), Bytes("h"));

    // 30,000 siblings in one right chain, and 2,000 storages nested in each other.
    std::vector<Entry> flat, nested;
    std::string path;
    for (int i = 0; i < 30000; ++i) flat.push_back({"S" + std::to_string(i), Bytes("x")});
    for (int i = 0; i < 2000; ++i) {
        path += (i ? "/" : "") + std::string("N");
        nested.push_back({path, {}, true});
    }
    nested.push_back({path + "/Deep", Bytes("y")});
    flat.push_back({"Last", Bytes("z")});
    const cfbtest::Image f = Build(flat);
    ASSERT_TRUE(r.parse(f.bytes.data(), f.bytes.size()));
    EXPECT_EQ(r.getStream("Last"), Bytes("z"));
    EXPECT_EQ(r.getStream("S29999"), Bytes("x"));
    const cfbtest::Image n = Build(nested);
    ASSERT_TRUE(r.parse(n.bytes.data(), n.bytes.size()));
    EXPECT_FALSE(r.hasStream(path + "/Deep"));  // storages this deep are not descended into
    EXPECT_LT(PeakExtra(n.bytes, {}), 16 * n.bytes.size());
}

// Hostile headers and tables: whatever they claim, reading stays within a small multiple of the
// image size.
TEST(CfbReader, HostileImagesStayWithinTheImage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    {
        // 1.5 KiB claiming a million FAT sectors and a million DIFAT sectors that loop on one.
        cfbtest::Image img = Build({{"FileHeader", Bytes("abc")}});
        img.bytes.resize(1536);
        Put32(img.bytes, 44, 1000000);
        Put32(img.bytes, 68, 1);
        Put32(img.bytes, 72, 1000000);
        for (uint32_t k = 1; k < 109; ++k) Put32(img.bytes, 76 + 4 * k, 0);
        cases.push_back({"million FAT sectors in 1.5 KiB", img.bytes});
    }
    {
        // 128 KiB whose every chain repeats one sector, with sizes of 4 GiB and more.
        cfbtest::Image img = Build({{"FileHeader", Pattern(120000, 1)}, {"Small", Pattern(100, 2)}}, 9);
        for (uint32_t s = 0; s < 256; ++s) Put32(img.bytes, img.fatEntryOffset(s), 2);
        Put64(img.bytes, img.dirEntryOffset(1) + 120, 0xFFFFFFFFull);
        Put64(img.bytes, img.dirEntryOffset(0) + 120, 0xFFFFFFFFull);
        cases.push_back({"128 KiB of repeating chains", img.bytes});
    }
    {
        cfbtest::Image img = Build({{"FileHeader", Pattern(100000, 1)}}, 12);
        Put64(img.bytes, img.dirEntryOffset(1) + 120, ~0ull);
        Put64(img.bytes, img.dirEntryOffset(0) + 120, ~0ull >> 1);
        Put32(img.bytes, 64, 0xFFFFFFF0);  // mini FAT sectors
        cases.push_back({"64-bit sizes near the limit", img.bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(PeakExtra(c.image, {"FileHeader", "Small"}), 8 * c.image.size() + 65536);
    }
}

}  // namespace
