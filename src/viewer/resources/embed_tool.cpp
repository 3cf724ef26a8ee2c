// Build-time helper for the embedded interface font.
//   embed_tool ranges OUT     writes the font's characters as hex ranges for hb-subset
//   embed_tool compress IN OUT  writes IN in Dear ImGui's compressed font form (stb_compress stream:
//                               header, literal and match tokens, end mark and Adler-32)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "glyph_ranges.h"

namespace {

// Collects the output stream; the be16, be24 and be32 helpers append the low 16, 24 or 32 bits of
// a value, most significant byte first.
struct Writer {
    std::vector<unsigned char> out;
    void byte(unsigned v) { out.push_back(static_cast<unsigned char>(v)); }
    void be16(unsigned v) { byte(v >> 8), byte(v); }
    void be24(unsigned v) { byte(v >> 16), byte(v >> 8), byte(v); }
    void be32(uint32_t v) { byte(v >> 24), byte(v >> 16), byte(v >> 8), byte(v); }
};

// Adler-32 over the uncompressed input. Both sums are reduced modulo 65521 at every byte, so
// neither can overflow whatever the input size.
uint32_t Adler32(const std::vector<unsigned char>& data) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Splits the literal span [from, to) into runs of at most 65536 bytes, each with the shortest
// header that fits it. For example, 5 bytes take the single byte 0x24, and 40 bytes take 0x08
// 0x27.
void EmitLiterals(Writer& w, const std::vector<unsigned char>& in, size_t from, size_t to) {
    while (from < to) {
        const size_t n = std::min<size_t>(to - from, 65536);
        if (n <= 32) {
            w.byte(0x20 + n - 1);
        } else if (n <= 2048) {
            w.be16(0x0800 + n - 1);
        } else {
            w.byte(0x07);
            w.be16(n - 1);
        }
        w.out.insert(w.out.end(), in.begin() + from, in.begin() + from + n);
        from += n;
    }
}

// One match token; dist is at least 1 and below 2^24, len from 1 to 65536.
void EmitMatch(Writer& w, size_t dist, size_t len) {
    // Tries the token forms from smallest to largest and uses the first whose limits fit both
    // values. For example, dist 300 and len 10 miss the first form and become 0x41 0x2B 0x09.
    if (dist <= 256 && len <= 128) {
        w.byte(0x80 + len - 1), w.byte(dist - 1);
    } else if (dist <= 0x4000 && len <= 256) {
        w.be16(0x4000 + dist - 1), w.byte(len - 1);
    } else if (dist <= 0x80000 && len <= 256) {
        w.be24(0x180000 + dist - 1), w.byte(len - 1);
    } else if (dist <= 0x80000) {
        w.be24(0x100000 + dist - 1), w.be16(len - 1);
    } else if (len <= 256) {
        w.byte(0x06), w.be24(dist - 1), w.byte(len - 1);
    } else {
        w.byte(0x04), w.be24(dist - 1), w.be16(len - 1);
    }
}

// Greedy LZ over a hash of the next four bytes; matches of fewer than 6 bytes are not worth a token.
std::vector<unsigned char> Compress(const std::vector<unsigned char>& in) {
    Writer w;
    // Writes the fixed header with the uncompressed size in the middle field; this header, with
    // the end mark and checksum written at the end, frames the stream.
    w.byte(0x57), w.byte(0xBC), w.be16(0), w.be32(0), w.be32(static_cast<uint32_t>(in.size())), w.be32(0x40000);
    constexpr size_t kHashBits = 18, kMinMatch = 6, kMaxLen = 65536, kMaxDist = 0x80000, kChain = 32;
    // Each head entry holds the newest position with that hash, and prev links each position to
    // the older one before it. The value -1 ends a chain.
    std::vector<int64_t> head(size_t(1) << kHashBits, -1), prev(in.size(), -1);
    auto hash = [&](size_t i) {
        uint32_t v = in[i] | (in[i + 1] << 8) | (in[i + 2] << 16) | (uint32_t(in[i + 3]) << 24);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t i) {
        // Hashing reads four bytes, so the last three positions are never entered.
        if (i + 4 > in.size()) return;
        const uint32_t h = hash(i);
        prev[i] = head[h];
        head[h] = static_cast<int64_t>(i);
    };
    size_t pos = 0, litStart = 0;
    while (pos < in.size()) {
        size_t bestLen = 0, bestDist = 0;
        if (pos + 4 <= in.size()) {
            int64_t cand = head[hash(pos)];
            // Walks at most kChain candidates, newest first.
            for (size_t chain = 0; cand >= 0 && chain < kChain; ++chain, cand = prev[cand]) {
                const size_t dist = pos - static_cast<size_t>(cand);
                // Older candidates lie only farther back, so the first one beyond kMaxDist ends
                // the search.
                if (dist > kMaxDist) break;
                size_t len = 0;
                while (pos + len < in.size() && len < kMaxLen && in[cand + len] == in[pos + len]) ++len;
                // Only a strictly longer match replaces the best, so among equal lengths the
                // nearest candidate wins.
                if (len > bestLen) bestLen = len, bestDist = dist;
            }
        }
        if (bestLen >= kMinMatch) {
            EmitLiterals(w, in, litStart, pos);
            EmitMatch(w, bestDist, bestLen);
            // Every covered position is hashed, so later matches can start inside this one.
            for (size_t i = 0; i < bestLen; ++i) insert(pos + i);
            pos += bestLen;
            litStart = pos;
        } else {
            insert(pos);
            ++pos;
        }
    }
    // Flushes any bytes after the last match, or the whole input if no match was found.
    EmitLiterals(w, in, litStart, pos);
    w.byte(0x05), w.byte(0xFA), w.be32(Adler32(in));
    return w.out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "ranges" && argc == 3) {
        ImVector<ImWchar> ranges;
        BuildInterfaceGlyphRanges(ranges);
        std::ofstream out(argv[2]);
        // Pairs are read until the zero terminator or the end of the vector and written as
        // lowercase hex, for example "20-24f".
        for (int i = 0; i + 1 < ranges.Size && ranges[i]; i += 2) out << std::hex << ranges[i] << '-' << ranges[i + 1] << '\n';
        return out ? 0 : 1;
    }
    if (mode == "compress" && argc == 4) {
        std::ifstream f(argv[2], std::ios::binary);
        const std::vector<unsigned char> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Reading stops at end of file or at an error; only a failure without end of file, such as
        // a file that did not open, counts as an error.
        if (!f.eof() && !f) return 1;
        const std::vector<unsigned char> out = Compress(in);
        std::ofstream o(argv[3], std::ios::binary);
        o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        std::printf("interface font: %zu bytes, compressed %zu\n", in.size(), out.size());
        return o ? 0 : 1;
    }
    std::fprintf(stderr, "usage: embed_tool ranges OUT | compress IN OUT\n");
    return 2;
}
