// UTF-8 and UTF-16 encoding of characters, shared by the PDF writer's texts, the search query and
// the picked text (RFC 3629: shortest form, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Length of the valid UTF-8 sequence at the start of s (left bytes available, at least 1), 0 when
// there is none; c gets its character. An ASCII byte is a sequence of length 1.
size_t Utf8Sequence(const unsigned char* s, size_t left, char32_t& c);
// Appends c as UTF-16 code units (a surrogate pair above U+FFFF).
void AppendUtf16(std::vector<unsigned short>& units, char32_t c);
// Appends c as UTF-8; a value that is no character becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c);
