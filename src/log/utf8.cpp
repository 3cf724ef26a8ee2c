// UTF-8 and UTF-16 encoding of characters.
#include "utf8.h"

size_t Utf8Sequence(const unsigned char* s, size_t left, char32_t& c) {
    const unsigned char b = s[0];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        // A lead byte of E0 needs A0..BF next, which rules out overlong three-byte forms; ED needs
        // 80..9F, which rules out surrogates.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        // F0 needs 90..BF, which rules out overlong four-byte forms; F4 needs 80..8F, which keeps
        // c at or below U+10FFFF.
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The second byte's narrowed range does the overlong and surrogate checks; later bytes only
    // need the continuation test.
    if (left < length || s[1] < low || s[1] > high) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    return length;
}

void AppendUtf16(std::vector<unsigned short>& units, char32_t c) {
    if (c < 0x10000) {
        units.push_back(static_cast<unsigned short>(c));
        return;
    }
    // Example: U+1F600 less 0x10000 is 0xF600, giving units 0xD83D and 0xDE00.
    units.push_back(static_cast<unsigned short>(0xD800 + ((c - 0x10000) >> 10)));
    units.push_back(static_cast<unsigned short>(0xDC00 + ((c - 0x10000) & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Example: U+00E9 has length 2, lead 0xC0|0x03=0xC3, then 0x80|0x29=0xA9.
    out.push_back(static_cast<char>(kLead[length] | (c >> (6 * (length - 1)))));
    for (int k = length - 2; k >= 0; --k) out.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
}
