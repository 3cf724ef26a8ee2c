// Scanned schematics written on the spot for tests and benchmarks (never kept in the repository): one
// page filled by one image of black line art on paper, coded as CCITT G4, JBIG2 (its generic region
// in MMR, the same T.6 coding), 8-bit grey Flate or RGB JPEG, with vector line art and Helvetica
// texts over it. The image is made and written row by row, so an A0 sheet at 600 dpi (half a
// gigapixel) takes seconds and little more memory than a row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

// After <cstdio>: libjpeg's header uses FILE and size_t without including what declares them.
#include <jpeglib.h>
#include <zlib.h>

namespace scan {

enum class Coding { G4, Jbig2, GreyFlate, RgbJpeg };

inline const char* CodingName(Coding coding) {
    switch (coding) {
        case Coding::G4: return "CCITT G4";
        case Coding::Jbig2: return "JBIG2";
        case Coding::GreyFlate: return "grey Flate";
        case Coding::RgbJpeg: return "RGB JPEG";
    }
    return "";
}

// Landscape ISO sheets in points, as schematics are drawn.
struct Sheet {
    const char* name;
    float widthPt, heightPt;
};
inline constexpr Sheet kA1{"A1", 2384, 1684};
inline constexpr Sheet kA0{"A0", 3370, 2384};

struct ScanPage {
    float widthPt = 0, heightPt = 0;
    int dpi = 0;  // of the image, which fills the page
    Coding coding = Coding::G4;
    bool overlay = true;  // vector line art and texts over the image
};

// The drawing's frame: inset from the page's edges and line width, in points. Outside it lies bare paper.
constexpr float kFrameInsetPt = 18, kFrameWidthPt = 3;
// The title the overlay writes (with the coding's name beside it).
constexpr const char* kTitle = "SCANNED SCHEMATIC";

// The scanned drawing as black boxes of pixels (rows counted from the top), sorted into bands of
// rows so that a row looks only at the boxes near it.
class Drawing {
public:
    explicit Drawing(const ScanPage& page)
        : width(int(std::lround(double(page.widthPt) * page.dpi / 72))),
          height(int(std::lround(double(page.heightPt) * page.dpi / 72))),
          scale_(float(page.dpi) / 72),
          bands_(size_t(std::max(0, height)) / kBandRows + 1) {
        Lay(page.widthPt, page.heightPt);
    }

    int width, height;  // pixels

    // The changing elements of row y: ascending pixel positions where black starts and where it ends.
    // Not for two threads at once (it reuses a list of its own).
    void Row(int y, std::vector<int>& changes) const {
        spans_.clear();
        for (const Box& b : bands_[size_t(y) / kBandRows])
            if (b.y0 <= y && y < b.y1) spans_.push_back({b.x0, b.x1});
        std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
        changes.clear();
        for (const Span& s : spans_) {
            // A scanner's ragged edges: each moves by up to a pixel from row to row.
            const int x0 = std::max(0, s.x0 + Ragged(y, s.x0));
            const int x1 = std::min(width, std::max(x0 + 1, s.x1 + Ragged(y, s.x1)));
            if (!changes.empty() && x0 <= changes.back())
                changes.back() = std::max(changes.back(), x1);
            else
                changes.insert(changes.end(), {x0, x1});
        }
    }

private:
    static constexpr int kBandRows = 64;
    struct Box {
        int x0, y0, x1, y1;
    };
    struct Span {
        int x0, x1;
    };

    // -1, 0 or 1 pixels, the same for the same edge of the same row.
    static int Ragged(int y, int x) {
        uint32_t h = uint32_t(y) * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 13;
        static constexpr int kShift[] = {-1, 0, 1, 0};
        return kShift[h % 4];
    }

    // A filled rectangle in points (y down), at least a pixel each way.
    void Fill(float x0, float y0, float x1, float y1) {
        Box b{int(std::lround(std::min(x0, x1) * scale_)), int(std::lround(std::min(y0, y1) * scale_)),
              int(std::lround(std::max(x0, x1) * scale_)), int(std::lround(std::max(y0, y1) * scale_))};
        b.x1 = std::max(b.x1, b.x0 + 1);
        b.y1 = std::max(b.y1, b.y0 + 1);
        b.x0 = std::max(b.x0, 0);
        b.y0 = std::max(b.y0, 0);
        b.x1 = std::min(b.x1, width);
        b.y1 = std::min(b.y1, height);
        if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
        for (int band = b.y0 / kBandRows; band <= (b.y1 - 1) / kBandRows; ++band) bands_[size_t(band)].push_back(b);
    }
    void HLine(float x0, float x1, float y, float w) { Fill(x0, y - w / 2, x1, y + w / 2); }
    void VLine(float x, float y0, float y1, float w) { Fill(x - w / 2, y0, x + w / 2, y1); }
    void Outline(float x0, float y0, float x1, float y1, float w) {
        HLine(x0 - w / 2, x1 + w / 2, y0, w);
        HLine(x0 - w / 2, x1 + w / 2, y1, w);
        VLine(x0, y0, y1, w);
        VLine(x1, y0, y1, w);
    }

    // Hand lettering: letters of 5 by 7 points, each of one to five of its bars.
    void Word(float x, float y, int letters) {
        for (int i = 0; i < letters; ++i, x += 7) {
            const unsigned bars = 1 + unsigned(rng_() % 31);
            if (bars & 1) HLine(x, x + 5, y, 0.8f);
            if (bars & 2) HLine(x, x + 5, y + 3.5f, 0.8f);
            if (bars & 4) HLine(x, x + 5, y + 7, 0.8f);
            if (bars & 8) VLine(x, y, y + 7, 0.8f);
            if (bars & 16) VLine(x + 5, y, y + 7, 0.8f);
        }
    }

    // A wire from (x, y) to the edge of its cell and on up or down, ending in a junction dot.
    void Wire(float x, float y, float toX, float cellTop, float cellBottom) {
        HLine(std::min(x, toX), std::max(x, toX), y, 1);
        const float y1 = std::uniform_real_distribution<float>(cellTop, cellBottom)(rng_);
        VLine(toX, std::min(y, y1), std::max(y, y1), 1);
        Fill(toX - 2, y - 2, toX + 2, y + 2);
    }

    // One part in the cell at (x, y) of size c: an IC with pins, a resistor, a capacitor, or nothing.
    void Part(float x, float y, float c) {
        std::uniform_real_distribution<float> unit(0, 1);
        const float kind = unit(rng_), cx = x + c / 2, cy = y + c / 2;
        if (kind < 0.4f) {
            const float w = 36 + 24 * unit(rng_), h = 48 + 48 * unit(rng_);
            Outline(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, 1.2f);
            for (float py = cy - h / 2 + 8; py < cy + h / 2 - 4; py += 14) {
                HLine(cx - w / 2 - 12, cx - w / 2, py, 0.8f);
                HLine(cx + w / 2, cx + w / 2 + 12, py, 0.8f);
                if (unit(rng_) < 0.5f) Wire(cx - w / 2 - 12, py, x + 4, y + 4, y + c - 4);
                if (unit(rng_) < 0.5f) Wire(cx + w / 2 + 12, py, x + c - 4, y + 4, y + c - 4);
            }
            Word(cx - w / 2, cy - h / 2 - 12, 3);
            Word(cx - w / 2 + 4, cy - 4, 5);
        } else if (kind < 0.7f) {
            Outline(cx - 5, cy - 14, cx + 5, cy + 14, 1);
            VLine(cx, cy - 28, cy - 14, 1);
            VLine(cx, cy + 14, cy + 28, 1);
            Wire(cx, cy - 28, x + 4, y + 4, y + c - 4);
            Wire(cx, cy + 28, x + c - 4, y + 4, y + c - 4);
            Word(cx + 9, cy - 8, 3);
            Word(cx + 9, cy + 2, 3);
        } else if (kind < 0.9f) {
            HLine(cx - 10, cx + 10, cy - 3, 2);
            HLine(cx - 10, cx + 10, cy + 3, 2);
            VLine(cx, cy - 20, cy - 3, 1);
            VLine(cx, cy + 3, cy + 20, 1);
            Wire(cx, cy - 20, x + c - 4, y + 4, y + c - 4);
            Word(cx + 14, cy - 10, 3);
        }
    }

    void Lay(float w, float h) {
        const float in = kFrameInsetPt;
        Outline(in + kFrameWidthPt / 2, in + kFrameWidthPt / 2, w - in - kFrameWidthPt / 2, h - in - kFrameWidthPt / 2,
                kFrameWidthPt);
        // Title block in the bottom right corner: an outline, two rules and a divider.
        const float tw = std::min(216.0f, (w - 2 * in) / 2), th = std::min(72.0f, (h - 2 * in) / 3);
        const float tx = w - in - tw, ty = h - in - th;
        Outline(tx, ty, w - in, h - in, 1.5f);
        HLine(tx, w - in, ty + th / 3, 1);
        HLine(tx, w - in, ty + 2 * th / 3, 1);
        VLine(tx + tw / 2, ty + 2 * th / 3, h - in, 1);
        // Parts on a grid of two-inch cells, and buses along some of the grid lines.
        constexpr float c = 144;
        for (float y = in + 6; y + c <= h - in; y += c) {
            if (std::uniform_real_distribution<float>(0, 1)(rng_) < 0.5f)
                HLine(in + 6, std::uniform_real_distribution<float>(in + 6, w - in - 6)(rng_), y, 1);
            for (float x = in + 6; x + c <= w - in; x += c)
                if (x + c < tx || y + c < ty) Part(x, y, c);
        }
        // Dust of the scanner's glass.
        std::uniform_real_distribution<float> px(in, w - in), py(in, h - in), size(0.2f, 0.8f);
        for (int i = 0, n = int(w * h / (72 * 72) * 1.5f); i < n; ++i) {
            const float x = px(rng_), y = py(rng_), s = size(rng_);
            Fill(x, y, x + s, y + s);
        }
    }

    float scale_;  // pixels per point
    std::vector<std::vector<Box>> bands_;
    std::mt19937 rng_{20240229};
    mutable std::vector<Span> spans_;
};

// --- CCITT Group 4 (ITU-T T.6) ------------------------------------------------------------------

struct Code {
    uint16_t bits;
    uint8_t length;
};

// A code table from the code words as written in ITU-T T.4, tables 2 and 3.
template <size_t N>
std::vector<Code> Codes(const char* const (&words)[N]) {
    std::vector<Code> table;
    for (const char* w : words) {
        Code code{0, 0};
        for (; *w; ++w, ++code.length) code.bits = uint16_t(code.bits << 1 | (*w == '1'));
        table.push_back(code);
    }
    return table;
}

// Terminating codes of runs 0 to 63, then make-up codes of 64 to 1728 in steps of 64; white, black.
inline const std::vector<Code>& RunCodes(bool black) {
    static const char* const kWhite[] = {
        "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100", "00111", "01000",
        "001000", "000011", "110100", "110101", "101010", "101011", "0100111", "0001100", "0001000", "0010111",
        "0000011", "0000100", "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011",
        "00011010", "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
        "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
        "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000", "01011001", "01011010",
        "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
        // make-up
        "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101", "01101000",
        "01100111", "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110",
        "011010111", "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010",
        "011000", "010011011"};
    static const char* const kBlack[] = {
        "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100", "0000100", "0000101",
        "0000111", "00000100", "00000111", "000011000", "0000010111", "0000011000", "0000001000", "00001100111",
        "00001101000", "00001101100", "00000110111", "00000101000", "00000010111", "00000011000", "000011001010",
        "000011001011", "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
        "000001101011", "000011010010", "000011010011", "000011010100", "000011010101", "000011010110",
        "000011010111", "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
        "000001010101", "000001010110", "000001010111", "000001100100", "000001100101", "000001010010",
        "000001010011", "000000100100", "000000110111", "000000111000", "000000100111", "000000101000",
        "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
        "000001100111",
        // make-up
        "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
        "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
        "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
        "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
        "0000001011011", "0000001100100", "0000001100101"};
    static const std::vector<Code> white = Codes(kWhite), blackCodes = Codes(kBlack);
    return black ? blackCodes : white;
}

// Make-up codes of 1792 to 2560 in steps of 64, shared by both colours.
inline const std::vector<Code>& LongRunCodes() {
    static const char* const kWords[] = {"00000001000",  "00000001100",  "00000001101",  "000000010010",
                                         "000000010011", "000000010100", "000000010101", "000000010110",
                                         "000000010111", "000000011100", "000000011101", "000000011110",
                                         "000000011111"};
    static const std::vector<Code> table = Codes(kWords);
    return table;
}

// Writes T.6 coded rows (two-dimensional coding against the row above, the first row against a white
// one) into a byte string.
class G4Coder {
public:
    explicit G4Coder(int width) : width_(width), reference_{width, width, width} {}

    // Codes one row given by its changing elements (see Drawing::Row).
    void Row(const std::vector<int>& changes) {
        coding_.assign(changes.begin(), changes.end());
        coding_.insert(coding_.end(), {width_, width_, width_});
        int a0 = -1;  // before the row's first pixel
        bool black = false;
        size_t ia = 0, ib = 0;
        while (a0 < width_) {
            while (coding_[ia] <= a0) ++ia;
            while (reference_[ib] <= a0) ++ib;
            // Changes at even indices turn to black: b1 is the first that turns to the colour a0 is not.
            const size_t k = ib + ((ib % 2 == 0) == black ? 1 : 0);
            const int a1 = coding_[ia], a2 = coding_[ia + 1], b1 = reference_[k], b2 = reference_[k + 1];
            if (b2 < a1) {
                Put({0b0001, 4});  // pass
                a0 = b2;
            } else if (std::abs(a1 - b1) <= 3) {
                static constexpr Code kVertical[] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3}, {0b1, 1},
                                                     {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};
                Put(kVertical[a1 - b1 + 3]);
                a0 = a1;
                black = !black;
            } else {
                Put({0b001, 3});  // horizontal
                Run(a1 - std::max(a0, 0), black);
                Run(a2 - a1, !black);
                a0 = a2;
            }
        }
        reference_.swap(coding_);
    }

    // Ends the data with EOFB (two EOL codes) and pads the last byte; returns the coded bytes.
    const std::string& Finish() {
        Put({0b000000000001, 12});
        Put({0b000000000001, 12});
        if (bits_) out_ += char(uint8_t(accumulator_ << (8 - bits_)));
        bits_ = 0;
        return out_;
    }

private:
    void Put(Code code) {
        accumulator_ = accumulator_ << code.length | code.bits;
        for (bits_ += code.length; bits_ >= 8; bits_ -= 8) out_ += char(uint8_t(accumulator_ >> (bits_ - 8)));
    }
    void Run(int length, bool black) {
        for (; length > 2560; length -= 2560) Put(LongRunCodes().back());
        if (length >= 64) {
            const int makeUp = length / 64;  // 1 to 40
            Put(makeUp <= 27 ? RunCodes(black)[size_t(63 + makeUp)] : LongRunCodes()[size_t(makeUp - 28)]);
        }
        Put(RunCodes(black)[size_t(length % 64)]);
    }

    int width_;
    std::vector<int> reference_, coding_;  // changing elements, then three times the width
    std::string out_;
    uint32_t accumulator_ = 0;
    int bits_ = 0;
};

inline std::string G4Data(const Drawing& drawing) {
    G4Coder coder(drawing.width);
    std::vector<int> changes;
    for (int y = 0; y < drawing.height; ++y) {
        drawing.Row(y, changes);
        coder.Row(changes);
    }
    return coder.Finish();
}

// --- JBIG2 (ITU-T T.88), embedded as PDF wants it: segments without the file header --------------

inline void PutU32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(uint8_t(v >> shift));
}

// A segment header (7.2) of the given type on page 1, referring to no other segment.
inline std::string Segment(uint32_t number, uint8_t type, uint32_t dataLength) {
    std::string h;
    PutU32(h, number);
    h += char(type);  // flags: the page association takes one byte
    h += char(0);     // no referred-to segments
    h += char(1);     // page 1
    PutU32(h, dataLength);
    return h;
}

// Page information, an immediate lossless generic region in MMR (its data the T.6 coding), end of page.
inline std::string Jbig2Data(const Drawing& drawing, int dpi) {
    const uint32_t w = uint32_t(drawing.width), h = uint32_t(drawing.height);
    const uint32_t perMetre = uint32_t(std::lround(dpi / 0.0254));
    std::string page;
    for (uint32_t v : {w, h, perMetre, perMetre}) PutU32(page, v);
    page += char(0);  // page flags: white by default, combined by OR
    page += std::string(2, '\0');  // not striped
    std::string region;
    for (uint32_t v : {w, h, 0u, 0u}) PutU32(region, v);
    region += char(0);  // combined by OR
    region += char(1);  // MMR
    region += G4Data(drawing);
    return Segment(0, 48, uint32_t(page.size())) + page + Segment(1, 39, uint32_t(region.size())) + region +
           Segment(2, 49, 0);
}

// --- Writing the file ----------------------------------------------------------------------------

// A fast noise source for the grey of paper and ink: 16 levels a pixel, 16 pixels a step.
struct Noise {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Sets out[0, n) to base plus noise.
    void Fill(unsigned char* out, int n, int base) {
        for (int x = 0; x < n; x += 16)
            for (uint64_t bits = Next(), i = 0; i < 16 && x + int(i) < n; ++i, bits >>= 4)
                out[x + int(i)] = (unsigned char)(base + int(bits & 15));
    }
};

// Grey values of row y: paper of 232 to 247, ink of 24 to 39.
inline void GreyRow(const Drawing& drawing, int y, std::vector<int>& changes, Noise& noise, unsigned char* out) {
    drawing.Row(y, changes);
    noise.Fill(out, drawing.width, 232);
    for (size_t i = 0; i + 1 < changes.size(); i += 2) noise.Fill(out + changes[i], changes[i + 1] - changes[i], 24);
}

struct JpegSink {
    jpeg_destination_mgr manager;  // first, so libjpeg's pointer to it is one to the sink
    std::ofstream* out;
    unsigned char buffer[1 << 16];
    static void Init(j_compress_ptr c) {
        auto* s = reinterpret_cast<JpegSink*>(c->dest);
        s->manager.next_output_byte = s->buffer;
        s->manager.free_in_buffer = sizeof s->buffer;
    }
    static boolean Empty(j_compress_ptr c) {
        auto* s = reinterpret_cast<JpegSink*>(c->dest);
        s->out->write(reinterpret_cast<const char*>(s->buffer), sizeof s->buffer);
        Init(c);
        return TRUE;
    }
    static void Term(j_compress_ptr c) {
        auto* s = reinterpret_cast<JpegSink*>(c->dest);
        const size_t used = sizeof s->buffer - s->manager.free_in_buffer;
        s->out->write(reinterpret_cast<const char*>(s->buffer), std::streamsize(used));
    }
};

// Writes the image's data to out; false when it cannot be coded.
inline bool WriteImageData(std::ofstream& out, const Drawing& drawing, const ScanPage& page) {
    std::vector<int> changes;
    Noise noise;
    if (page.coding == Coding::G4 || page.coding == Coding::Jbig2) {
        out << (page.coding == Coding::G4 ? G4Data(drawing) : Jbig2Data(drawing, page.dpi));
        return true;
    }
    std::vector<unsigned char> row(size_t(drawing.width) * 3);
    if (page.coding == Coding::GreyFlate) {
        // Huffman coding alone: noise leaves little for matches to find, and a third of the time goes.
        z_stream z{};
        if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK) return false;
        std::vector<unsigned char> chunk(1 << 20);
        for (int y = 0; y <= drawing.height; ++y) {
            const bool last = y == drawing.height;
            if (!last) GreyRow(drawing, y, changes, noise, row.data());
            z.next_in = row.data();
            z.avail_in = last ? 0 : uInt(drawing.width);
            do {
                z.next_out = chunk.data();
                z.avail_out = uInt(chunk.size());
                deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() - z.avail_out));
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        return true;
    }
    // libjpeg stops the process on an error: the one it would meet, a side beyond its limit, is refused here.
    if (drawing.width > JPEG_MAX_DIMENSION || drawing.height > JPEG_MAX_DIMENSION) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    auto sink = std::make_unique<JpegSink>();
    sink->manager = {nullptr, 0, JpegSink::Init, JpegSink::Empty, JpegSink::Term};
    sink->out = &out;
    c.dest = &sink->manager;
    c.image_width = JDIMENSION(drawing.width);
    c.image_height = JDIMENSION(drawing.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    c.dct_method = JDCT_IFAST;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> grey(size_t(drawing.width));
    for (int y = 0; y < drawing.height; ++y) {
        GreyRow(drawing, y, changes, noise, grey.data());
        // Yellowed paper under grey ink.
        for (size_t x = 0; x < grey.size(); ++x) {
            const int v = grey[x];
            row[3 * x] = (unsigned char)std::min(255, v + 4);
            row[3 * x + 1] = (unsigned char)std::min(255, v + 1);
            row[3 * x + 2] = (unsigned char)(v > 128 ? v - 10 : v);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

// The image's dictionary entries besides its size and length.
inline std::string ImageEntries(const ScanPage& page, int width, int height) {
    switch (page.coding) {
        case Coding::G4:
            return "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                   "/Columns " + std::to_string(width) + " /Rows " + std::to_string(height) + " >>";
        case Coding::Jbig2: return "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode";
        case Coding::GreyFlate: return "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
        case Coding::RgbJpeg: return "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
    }
    return "";
}

// The page's content: the image over the whole page, then (with the overlay) a blue revision box
// around the title block and a red strike in it, the title, the coding and a part label in Helvetica.
inline std::string PageContent(const ScanPage& page) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", page.widthPt, page.heightPt);
    std::string c = buf;
    if (!page.overlay) return c;
    // The title block of the drawing, in page space (y up).
    const float in = kFrameInsetPt, tw = std::min(216.0f, (page.widthPt - 2 * in) / 2);
    const float th = std::min(72.0f, (page.heightPt - 2 * in) / 3), tx = page.widthPt - in - tw;
    std::snprintf(buf, sizeof buf, "0 0 0.7 RG 1.5 w %g %g %g %g re S\n1 0 0 RG 1 w %g %g m %g %g l S\n", tx - 6,
                  in - 6, tw + 12, th + 12, tx + 4, in + th / 3, tx + tw / 2 - 4, in + th / 3);
    c += buf;
    auto text = [&](float size, float x, float y, const std::string& s) {
        std::snprintf(buf, sizeof buf, "BT /F1 %g Tf %g %g Td (", size, x, y);
        c += buf + s + ") Tj ET\n";
    };
    text(th / 5, tx + 6, in + 2 * th / 3 + 4, kTitle);
    text(th / 8, tx + tw / 2 + 6, in + 4, CodingName(page.coding) + (" " + std::to_string(page.dpi)) + " DPI");
    c += "0 0 0.7 rg\n";
    text(th / 8, tx + 6, in + th / 3 + 4, "R17 4K7");
    return c;
}

// Writes the one-page PDF; false when the file or the image cannot be written.
inline bool WriteScanPdf(const std::filesystem::path& path, const ScanPage& page) {
    const Drawing drawing(page);
    if (drawing.width <= 0 || drawing.height <= 0) return false;
    std::ofstream out(path, std::ios::binary);
    std::vector<std::streamoff> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.tellp());
        out << offsets.size() << " 0 obj\n" << body << "\nendobj\n";
    };
    auto stream = [](const std::string& dictionary, const std::string& data) {
        return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    char box[64];
    std::snprintf(box, sizeof box, "[0 0 %g %g]", page.widthPt, page.heightPt);
    out << "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
           " /Resources << /Font << /F1 4 0 R >> /XObject << /Im0 6 0 R >> >> /Contents 5 0 R >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    object(stream("", PageContent(page)));
    // The image's length follows it as an object of its own, as the data is written before it is known.
    offsets.push_back(out.tellp());
    out << "6 0 obj\n<< /Type /XObject /Subtype /Image /Width " << drawing.width << " /Height " << drawing.height << " "
        << ImageEntries(page, drawing.width, drawing.height) << " /Length 7 0 R >>\nstream\n";
    const std::streamoff start = out.tellp();
    if (!WriteImageData(out, drawing, page)) return false;
    const std::streamoff length = out.tellp() - start;
    out << "\nendstream\nendobj\n";
    object(std::to_string(length));
    const std::streamoff xref = out.tellp();
    out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (std::streamoff offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
        out << line;
    }
    out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    return bool(out);
}

}  // namespace scan
