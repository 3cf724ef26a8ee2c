// Fonts of the PDF writer's texts: which font draws each character, and the embedded fonts cut down
// with HarfBuzz to the characters a document draws. The font files are read once per process.
#include "pdf/pdf_fonts.h"

#include <hb-subset.h>
#include <hb.h>

#include "kit/kit.h"
#include "utf8.h"

namespace sch {

namespace {

// A font file of the installed Debian packages, with the characters it has a glyph for.
struct Face {
    hb_face_t* face = nullptr;
    hb_set_t* covered = nullptr;
};

// Null when the file is missing or is no font; opened on first use and kept for the process (the CJK
// collection is 19.5 MB, mapped rather than read).
const Face* OpenFace(const char* path, unsigned int index) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path);
    if (!blob) return nullptr;
    hb_face_t* face = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    if (hb_face_get_glyph_count(face) == 0) {
        hb_face_destroy(face);
        return nullptr;
    }
    Face* opened = new Face{face, hb_set_create()};
    hb_face_collect_unicodes(face, opened->covered);
    return opened;
}

// Nimbus Sans has the metrics of the standard Helvetica, so a text looks the same in either.
const Face* LatinFace() {
    static const Face* face = OpenFace("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0);
    return face;
}

// Face 2 of the collection is Noto Sans CJK SC.
const Face* CjkFace() {
    static const Face* face = OpenFace("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2);
    return face;
}

bool Covers(const Face* face, char32_t c) { return face && hb_set_has(face->covered, c); }

// Characters the standard font's WinAnsi encoding writes as they are (the writer's font before).
bool StandardCovers(char32_t c) { return c < 0x80 || (c >= 0xA0 && c <= 0xFF); }

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

enum class Pick { Latin, Cjk, Standard };

// The first font that has the character, in the order Nimbus Sans, Noto Sans CJK, Helvetica; a
// character none has becomes "?".
Pick PickFont(const Face* latin, const Face* cjk, char32_t& c) {
    if (Covers(latin, c)) return Pick::Latin;
    if (Covers(cjk, c)) return Pick::Cjk;
    if (!StandardCovers(c)) c = U'?';
    return Pick::Standard;
}

// Calls visit(pick, character) for each character of one line: an ASCII line all in the standard
// font, any other character by character. The fonts' subsets and the drawing both pick through here.
template <typename Visit>
void ForEachPick(const Face* latin, const Face* cjk, std::string_view line, Visit visit) {
    const bool ascii = IsAscii(line);
    for (char32_t c : DecodeText(line)) {
        const Pick pick = ascii ? Pick::Standard : PickFont(latin, cjk, c);
        visit(pick, c);
    }
}

// The face cut down to the characters, loaded into pdf; null on failure.
FPDF_FONT LoadSubset(FPDF_DOCUMENT pdf, const Face* face, hb_set_t* characters) {
    if (!face || hb_set_is_empty(characters)) return nullptr;
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) return nullptr;
    hb_set_union(hb_subset_input_unicode_set(input), characters);
    // Glyphs are placed one after another: no shaping, so no layout tables, and no hinting.
    hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                         HB_TAG('B', 'A', 'S', 'E'), HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'),
                         HB_TAG('V', 'O', 'R', 'G')})
        hb_set_add(dropped, tag);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_face_t* subset = hb_subset_or_fail(face->face, input);
    hb_subset_input_destroy(input);
    if (!subset) return nullptr;
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned int size = 0;
    const char* data = hb_blob_get_data(blob, &size);
    FPDF_FONT font = data && size ? FPDFText_LoadFont(pdf, reinterpret_cast<const uint8_t*>(data), size,
                                                      FPDF_FONT_TRUETYPE, 1)
                                  : nullptr;
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    return font;
}

}  // namespace

std::u32string DecodeText(std::string_view bytes) {
    std::u32string text;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        if (s[i] == 0) {  // no character, and the engine's texts end at a zero unit
            ++i;
            continue;
        }
        char32_t decoded = 0;
        const size_t length = Utf8Sequence(s + i, bytes.size() - i, decoded);
        text.push_back(length ? decoded : s[i]);  // not UTF-8: the byte as Latin-1
        i += length ? length : 1;
    }
    return text;
}

bool LoadTextFonts(FPDF_DOCUMENT pdf, const SchDoc& doc, TextFonts& fonts) {
    fonts.standard = FPDFText_LoadStandardFont(pdf, "Helvetica");
    if (!fonts.standard) return false;
    const Face* latin = nullptr;
    const Face* cjk = nullptr;
    hb_set_t* latinCharacters = hb_set_create();
    hb_set_t* cjkCharacters = hb_set_create();
    for (const Sheet& sheet : doc.sheets) {
        for (const TextItem& item : sheet.texts) {
            // Line by line, as the writer draws them, so each subset holds what its font draws.
            for (std::string_view line : TextLines(item.text)) {
                if (IsAscii(line)) continue;
                // Only a document with a text beyond ASCII opens the font files.
                if (!latin && !cjk) {
                    latin = LatinFace();
                    cjk = CjkFace();
                }
                ForEachPick(latin, cjk, line, [&](Pick pick, char32_t c) {
                    if (pick == Pick::Latin) hb_set_add(latinCharacters, c);
                    if (pick == Pick::Cjk) hb_set_add(cjkCharacters, c);
                });
            }
        }
    }
    fonts.latin = LoadSubset(pdf, latin, latinCharacters);
    fonts.cjk = LoadSubset(pdf, cjk, cjkCharacters);
    hb_set_destroy(latinCharacters);
    hb_set_destroy(cjkCharacters);
    return true;
}

std::vector<TextRun> SplitTextRuns(const TextFonts& fonts, std::string_view text) {
    std::vector<TextRun> runs;
    const Face* latin = fonts.latin ? LatinFace() : nullptr;
    const Face* cjk = fonts.cjk ? CjkFace() : nullptr;
    ForEachPick(latin, cjk, text, [&](Pick pick, char32_t c) {
        FPDF_FONT font = pick == Pick::Latin ? fonts.latin : pick == Pick::Cjk ? fonts.cjk : fonts.standard;
        if (runs.empty() || runs.back().font != font) runs.push_back(TextRun{font, {}, {}});
        runs.back().characters.push_back(c);
        AppendUtf16(runs.back().units, c);
    });
    for (TextRun& run : runs) run.units.push_back(0);
    return runs;
}

}  // namespace sch
