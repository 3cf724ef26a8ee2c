// Fonts of the PDF writer's texts: an ASCII text in the standard Helvetica, any other text in Nimbus
// Sans (Helvetica's metrics; Latin, Greek, Cyrillic) with a fallback per character to Noto Sans CJK
// SC, both embedded as subsets of the characters the document draws. Internal to src/sch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fpdf.h"
#include "sch.h"

namespace sch {

// The fonts of one PDF being written. An embedded font is null when no text needs it, or when its
// file (from the Debian packages fonts-urw-base35 and fonts-noto-cjk) is not installed.
struct TextFonts {
    FPDF_FONT standard = nullptr;
    FPDF_FONT latin = nullptr;
    FPDF_FONT cjk = nullptr;
};

// A piece of a text that one font draws: its characters, and the same as zero-terminated UTF-16.
struct TextRun {
    FPDF_FONT font = nullptr;
    std::u32string characters;
    std::vector<unsigned short> units;
};

// The characters of a text: UTF-8 where its bytes are valid UTF-8, every other byte read as Latin-1.
// A zero byte is no character: it is skipped, and the characters after it stay.
std::u32string DecodeText(std::string_view bytes);

// Loads into pdf the fonts that the document's texts need, the embedded ones cut down to the
// characters drawn in them. False when not even the standard font loads.
bool LoadTextFonts(FPDF_DOCUMENT pdf, const SchDoc& doc, TextFonts& fonts);

// One line of a text cut into runs of one font each, in order; a character no font has is drawn as "?".
std::vector<TextRun> SplitTextRuns(const TextFonts& fonts, std::string_view text);

}  // namespace sch
