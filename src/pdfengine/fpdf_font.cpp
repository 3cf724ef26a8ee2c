// Fonts of new documents: the standard fonts as simple WinAnsi fonts, and TrueType or OpenType
// programs embedded as Type0 fonts with two-byte codes, each the CID of its number, whose encoding,
// widths and ToUnicode map cover the characters drawn, so that readers extract exactly the
// characters given.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine_internal.h"

namespace {

// The 14 standard fonts of PDF 1.7, 9.6.2.2; Symbol and ZapfDingbats keep their built-in encodings.
constexpr const char* kStandardFonts[] = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats",
};

// WinAnsiEncoding codes 0x80-0x9F and the Unicode characters they stand for (PDF 1.7, Annex D).
constexpr std::pair<unsigned short, unsigned char> kWinAnsiHigh[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
    {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
    {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
    {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The WinAnsi code of a character; false for one the encoding lacks.
bool WinAnsiCode(unsigned int unicode, unsigned char& code) {
    if (unicode <= 0xFF) {
        code = static_cast<unsigned char>(unicode);
        return true;
    }
    const auto it = std::find_if(std::begin(kWinAnsiHigh), std::end(kWinAnsiHigh),
                                 [unicode](const auto& entry) { return entry.first == unicode; });
    if (it == std::end(kWinAnsiHigh)) return false;
    code = it->second;
    return true;
}

// A CMap (PDF 1.7, 9.7.5): a ToUnicode map (type 2) or an encoding (type 1), with its code space and
// mappings.
std::string CMapText(const char* name, const char* ordering, int type, const char* codespace,
                     const std::string& mappings) {
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
           "/Ordering (" + std::string(ordering) + ") /Supplement 0 >> def\n/CMapName /" + name + " def\n/CMapType " +
           std::to_string(type) + " def\n1 begincodespacerange\n" + codespace + "\nendcodespacerange\n" + mappings +
           "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

std::string ToUnicodeCMap(const char* codespace, const std::string& mappings) {
    return CMapText("Adobe-Identity-UCS", "UCS", 2, codespace, mappings);
}

constexpr const char* kDrawnEncoding = "Quillon-Drawn-H";

// The encoding of an embedded font: each two-byte code drawn (and 0, the .notdef glyph's) stands for
// the CID of the same number, as under Identity-H. Readers build their character maps over the
// codes an encoding holds: over Identity-H's 65,536 that costs each first raster about half a millisecond.
std::string DrawnEncodingCMap(const std::map<unsigned int, int>& widths) {
    std::vector<std::pair<unsigned int, unsigned int>> runs{{0, 0}};
    for (const auto& entry : widths) {
        if (entry.first == runs.back().second + 1)
            runs.back().second = entry.first;
        else if (entry.first != 0)
            runs.emplace_back(entry.first, entry.first);
    }
    std::string mappings;
    for (size_t at = 0; at < runs.size(); at += 100) {
        const size_t block = std::min<size_t>(runs.size() - at, 100);
        mappings += std::to_string(block) + " begincidrange\n";
        for (size_t i = at; i < at + block; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "<%04X> <%04X> %u\n", runs[i].first, runs[i].second, runs[i].first);
            mappings += line;
        }
        mappings += "endcidrange\n";
    }
    return CMapText(kDrawnEncoding, "Identity", 1, "<0000> <FFFF>", mappings);
}

// Unicode of each code of the standard fonts' WinAnsi encoding. Without it readers take 0xA0 as a
// plain blank and 0xAD as a hyphen-minus; with it every byte written reads back as its character.
std::string WinAnsiToUnicodeCMap() {
    std::string mappings = "2 beginbfrange\n<20> <7E> <0020>\n<A0> <FF> <00A0>\nendbfrange\n";
    mappings += std::to_string(std::size(kWinAnsiHigh)) + " beginbfchar\n";
    for (const auto& [unicode, code] : kWinAnsiHigh) {
        char line[24];
        std::snprintf(line, sizeof line, "<%02X> <%04X>\n", unsigned(code), unsigned(unicode));
        mappings += line;
    }
    mappings += "endbfchar\n";
    return ToUnicodeCMap("<00> <FF>", mappings);
}

// The two-byte codes an embedded font drew, each with its character in UTF-16 (a pair of surrogates
// above U+FFFF), in blocks of at most 100 as CMaps allow.
std::string DrawnToUnicodeCMap(const std::map<unsigned int, unsigned int>& drawn) {
    std::string mappings;
    size_t left = drawn.size();
    for (auto it = drawn.begin(); it != drawn.end();) {
        const size_t block = std::min<size_t>(left, 100);
        mappings += std::to_string(block) + " beginbfchar\n";
        for (size_t i = 0; i < block; ++i, ++it) {
            const unsigned int u = it->second;
            char line[32];
            if (u > 0xFFFF)
                std::snprintf(line, sizeof line, "<%04X> <%04X%04X>\n", it->first, 0xD800 + ((u - 0x10000) >> 10),
                              0xDC00 + ((u - 0x10000) & 0x3FF));
            else
                std::snprintf(line, sizeof line, "<%04X> <%04X>\n", it->first, u);
            mappings += line;
        }
        mappings += "endbfchar\n";
        left -= block;
    }
    return ToUnicodeCMap("<0000> <FFFF>", mappings);
}

unsigned int ReadU16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }
unsigned long ReadU32(const unsigned char* p) { return ReadU16(p) * 0x10000ul + ReadU16(p + 2); }

// Where a table of an sfnt font lies in its data (OpenType 1.9, "Table directory"); false when the
// table is missing or reaches past the data.
bool FindTable(const unsigned char* data, size_t size, const char tag[4], size_t& offset, size_t& length) {
    if (size < 12) return false;
    const size_t tables = ReadU16(data + 4);
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i) {
        const unsigned char* record = data + 12 + 16 * i;
        if (std::memcmp(record, tag, 4) != 0) continue;
        offset = ReadU32(record + 8);
        length = ReadU32(record + 12);
        return offset <= size && length <= size - offset;
    }
    return false;
}

// The font's PostScript name with what PDF names cannot hold left out, behind six capital letters that
// mark a subset (PDF 1.7, 9.6.4), drawn from the program's bytes.
std::string SubsetName(FT_Face face, const unsigned char* data, size_t size) {
    unsigned long hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    std::string name;
    for (int i = 0; i < 6; ++i, hash /= 26) name += char('A' + hash % 26);
    name += '+';
    const char* postscript = FT_Get_Postscript_Name(face);
    for (const char* p = postscript ? postscript : ""; *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-') name += *p;
    if (name.size() == 7) name += "Font";
    return name;
}

// Font metrics of PDF font descriptors are in 1/1000 em.
int Thousandths(float em) { return std::isfinite(em) ? int(std::lround(std::clamp(em, -100.0f, 100.0f) * 1000)) : 0; }

// The descriptor of an embedded program: its name, metrics and the program stream.
pdf_obj* AddDescriptor(fz_context* ctx, pdf_document* doc, fz_font* face, const char* name, pdf_obj* program,
                       bool cff) {
    pdf_obj* descriptor = pdf_new_dict(ctx, doc, 10);
    pdf_obj* ref = nullptr;
    fz_try(ctx) {
        const fz_rect box = fz_font_bbox(ctx, face);
        pdf_dict_put(ctx, descriptor, PDF_NAME(Type), PDF_NAME(FontDescriptor));
        pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), name);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), 4);  // symbolic: glyphs chosen by code, not by name
        pdf_obj* bbox = pdf_dict_put_array(ctx, descriptor, PDF_NAME(FontBBox), 4);
        for (float v : {box.x0, box.y0, box.x1, box.y1}) pdf_array_push_int(ctx, bbox, Thousandths(v));
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(ItalicAngle), 0);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Ascent), Thousandths(fz_font_ascender(ctx, face)));
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Descent), Thousandths(fz_font_descender(ctx, face)));
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(CapHeight), Thousandths(fz_font_ascender(ctx, face)));
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(StemV), 80);
        pdf_dict_put(ctx, descriptor, cff ? PDF_NAME(FontFile3) : PDF_NAME(FontFile2), program);
        ref = pdf_add_object(ctx, doc, descriptor);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, descriptor); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return ref;
}

// The program stream: a CFF program alone as CIDFontType0C, which every reader maps by CID (inside an
// OpenType wrapper some map a code to a glyph index instead); TrueType outlines as the whole font.
pdf_obj* AddProgram(fz_context* ctx, pdf_document* doc, const unsigned char* data, size_t size, size_t cffOffset,
                    size_t cffLength, bool cff) {
    fz_buffer* buffer = cff ? fz_new_buffer_from_copied_data(ctx, data + cffOffset, cffLength)
                            : fz_new_buffer_from_copied_data(ctx, data, size);
    pdf_obj* program = nullptr;
    fz_var(program);
    fz_try(ctx) {
        program = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
        if (cff)
            pdf_dict_put(ctx, program, PDF_NAME(Subtype), PDF_NAME(CIDFontType0C));
        else
            pdf_dict_put_int(ctx, program, PDF_NAME(Length1), int64_t(size));
    }
    fz_always(ctx) { fz_drop_buffer(ctx, buffer); }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, program);
        fz_rethrow(ctx);
    }
    return program;
}

// The Type0 font and its descendant CIDFont; the widths and the ToUnicode map follow at save.
pdf_obj* AddType0Font(fz_context* ctx, pdf_document* doc, const char* name, pdf_obj* descriptor, bool cff,
                      pdf_obj** descendantOut) {
    pdf_obj* descendant = pdf_new_dict(ctx, doc, 8);
    pdf_obj* type0 = nullptr;
    pdf_obj* descendantRef = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(type0);
    fz_var(descendantRef);
    fz_try(ctx) {
        pdf_dict_put(ctx, descendant, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, descendant, PDF_NAME(Subtype), cff ? PDF_NAME(CIDFontType0) : PDF_NAME(CIDFontType2));
        pdf_dict_put_name(ctx, descendant, PDF_NAME(BaseFont), name);
        pdf_obj* info = pdf_dict_put_dict(ctx, descendant, PDF_NAME(CIDSystemInfo), 3);
        pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
        pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "Identity", 8);
        pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 0);
        pdf_dict_put(ctx, descendant, PDF_NAME(FontDescriptor), descriptor);
        if (!cff) pdf_dict_put(ctx, descendant, PDF_NAME(CIDToGIDMap), PDF_NAME(Identity));
        descendantRef = pdf_add_object(ctx, doc, descendant);

        type0 = pdf_new_dict(ctx, doc, 5);
        pdf_dict_put(ctx, type0, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, type0, PDF_NAME(Subtype), PDF_NAME(Type0));
        pdf_dict_put_name(ctx, type0, PDF_NAME(BaseFont), name);
        pdf_dict_put(ctx, type0, PDF_NAME(Encoding), PDF_NAME(Identity_H));
        pdf_array_push(ctx, pdf_dict_put_array(ctx, type0, PDF_NAME(DescendantFonts), 1), descendantRef);
        ref = pdf_add_object(ctx, doc, type0);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, descendant);
        pdf_drop_obj(ctx, type0);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, descendantRef);
        fz_rethrow(ctx);
    }
    *descendantOut = descendantRef;
    return ref;
}

// The glyph that draws a character, 0 (.notdef) when the font has none.
int GlyphOf(fz_context* ctx, fz_font* face, unsigned int unicode) {
    int glyph = 0;
    fz_var(glyph);
    fz_try(ctx) { glyph = fz_encode_character(ctx, face, int(unicode)); }
    fz_catch(ctx) { glyph = 0; }
    return glyph;
}

float AdvanceOf(fz_context* ctx, fz_font* face, int glyph) {
    float advance = 0;
    fz_var(advance);
    fz_try(ctx) { advance = fz_advance_glyph(ctx, face, glyph, 0); }
    fz_catch(ctx) { advance = 0; }
    return std::isfinite(advance) ? advance : 0;
}

// A further Type0 font over the font's descendant, for characters that share a glyph with others
// drawn already; null on failure.
pdf_obj* AddTwin(fz_context* ctx, fpdf_font_t& font) {
    pdf_obj* twin = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(twin);
    fz_var(ref);
    fz_try(ctx) {
        twin = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, font.dict));
        pdf_dict_del(ctx, twin, PDF_NAME(ToUnicode));
        ref = pdf_add_object(ctx, font.doc, twin);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, twin); }
    fz_catch(ctx) { ref = nullptr; }
    return ref;
}

}  // namespace

fpdf_font_t::~fpdf_font_t() {
    fz_context* ctx = pdfengine::Context();
    if (!ctx) return;
    fz_drop_font(ctx, face);
    pdf_drop_obj(ctx, descendant);
    for (pdf_obj* twin : twins) pdf_drop_obj(ctx, twin);
}

namespace pdfengine {

bool EncodeText(fpdf_font_t& font, const unsigned short* text, std::vector<TextPiece>& pieces) {
    fz_context* ctx = Context();
    if (!ctx) return false;
    // Appends codes in the PDF font; a new piece when the font changes.
    auto append = [&](pdf_obj* dict, const char* codes, size_t length) {
        if (pieces.empty() || pieces.back().font != dict) pieces.push_back(TextPiece{dict, {}});
        pieces.back().codes.append(codes, length);
    };
    try {
        if (!font.descendant) {
            ForEachCodePoint(text, [&](unsigned int c) {
                unsigned char code = 0;
                if (WinAnsiCode(c, code)) append(font.dict, reinterpret_cast<const char*>(&code), 1);
            });
            return true;
        }
        if (!font.face) return false;
        FT_Face ft = static_cast<FT_Face>(fz_font_ft_face(ctx, font.face));
        bool ok = true;
        ForEachCodePoint(text, [&](unsigned int c) {
            const int glyph = GlyphOf(ctx, font.face, c);
            FT_UInt cid = FT_UInt(glyph);
            if (font.cidKeyed && (!ft || FT_Get_CID_From_Glyph_Index(ft, FT_UInt(glyph), &cid) != 0)) cid = 0;
            const unsigned int code = std::min<unsigned int>(cid, 0xFFFF);
            const char codes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            size_t twin = 0;
            if (glyph != 0) {
                font.widths.emplace(code, Thousandths(AdvanceOf(ctx, font.face, glyph)));
                // The first twin whose map has this code free or already for this character.
                while (twin < font.characters.size() && font.characters[twin].count(code) &&
                       font.characters[twin][code] != c)
                    ++twin;
                if (twin == font.characters.size()) {
                    pdf_obj* added = AddTwin(ctx, font);
                    if (!added) {
                        ok = false;
                        return;
                    }
                    font.twins.push_back(added);
                    font.characters.emplace_back();
                }
                font.characters[twin].emplace(code, c);
            }
            append(twin == 0 ? font.dict : font.twins[twin - 1], codes, 2);
        });
        return ok;
    } catch (...) {
        return false;
    }
}

namespace {

// The widths, the encoding CMap and the ToUnicode maps of one embedded font. Apart from FinishFonts' loop,
// so that no loop variable lives across the setjmp of fz_try (it could be clobbered by the longjmp).
bool WriteFontTables(fz_context* ctx, pdf_document* doc, const fpdf_font_t& font,
                     const std::vector<std::pair<unsigned int, int>>& widths, const std::string& encoding,
                     const std::vector<std::string>& cmaps) {
    pdf_obj* stream = nullptr;
    bool ok = true;
    fz_var(stream);
    fz_var(ok);
    fz_try(ctx) {
        pdf_obj* w = pdf_dict_put_array(ctx, font.descendant, PDF_NAME(W), int(2 * widths.size()));
        for (const auto& [code, width] : widths) {
            pdf_array_push_int(ctx, w, code);
            pdf_array_push_int(ctx, pdf_array_push_array(ctx, w, 1), width);
        }
        stream = AddStream(ctx, doc, encoding);
        pdf_dict_put_name(ctx, stream, PDF_NAME(Type), "CMap");
        pdf_dict_puts_drop(ctx, stream, "CMapName", pdf_new_name(ctx, kDrawnEncoding));
        pdf_obj* info = pdf_dict_put_dict(ctx, stream, PDF_NAME(CIDSystemInfo), 3);
        pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
        pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "Identity", 8);
        pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 0);
        for (size_t k = 0; k < cmaps.size(); ++k) {
            pdf_obj* type0 = k == 0 ? font.dict : font.twins[k - 1];
            pdf_dict_put(ctx, type0, PDF_NAME(Encoding), stream);
            pdf_dict_put_drop(ctx, type0, PDF_NAME(ToUnicode), AddStream(ctx, doc, cmaps[k]));
        }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, stream); }
    fz_catch(ctx) { ok = false; }
    return ok;
}

}  // namespace

bool FinishFonts(fz_context* ctx, fpdf_document_t& document) {
    for (const auto& font : document.fonts) {
        if (!font->descendant) continue;
        std::vector<std::string> cmaps;
        std::string encoding;
        std::vector<std::pair<unsigned int, int>> widths;
        try {
            for (const auto& characters : font->characters) cmaps.push_back(DrawnToUnicodeCMap(characters));
            encoding = DrawnEncodingCMap(font->widths);
            widths.assign(font->widths.begin(), font->widths.end());
        } catch (...) {
            return false;
        }
        if (!WriteFontTables(ctx, document.doc, *font, widths, encoding, cmaps)) return false;
    }
    return true;
}

}  // namespace pdfengine

using pdfengine::Context;

extern "C" {

FPDF_FONT FPDFText_LoadStandardFont(FPDF_DOCUMENT document, FPDF_BYTESTRING font) {
    fz_context* ctx = Context();
    if (!ctx || !document || !font) return nullptr;
    const auto known = std::find_if(std::begin(kStandardFonts), std::end(kStandardFonts),
                                    [font](const char* name) { return std::strcmp(name, font) == 0; });
    if (known == std::end(kStandardFonts)) return nullptr;
    for (auto& loaded : document->fonts)
        if (loaded->baseName == font) return loaded.get();
    const bool symbolic = std::strcmp(font, "Symbol") == 0 || std::strcmp(font, "ZapfDingbats") == 0;
    std::string cmap;
    try {
        if (!symbolic) cmap = WinAnsiToUnicodeCMap();
    } catch (...) {
        return nullptr;
    }
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(dict);
    fz_var(ref);
    fz_try(ctx) {
        // A simple Type 1 font, not embedded: every reader has the standard 14.
        dict = pdf_new_dict(ctx, document->doc, 4);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, dict, PDF_NAME(BaseFont), *known);
        if (!symbolic) {
            pdf_dict_put(ctx, dict, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
            pdf_dict_put_drop(ctx, dict, PDF_NAME(ToUnicode), pdfengine::AddStream(ctx, document->doc, cmap));
        }
        ref = pdf_add_object(ctx, document->doc, dict);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, dict); }
    fz_catch(ctx) { ref = nullptr; }
    if (!ref) return nullptr;
    try {
        auto handle = std::make_unique<fpdf_font_t>();
        handle->dict = ref;
        handle->baseName = *known;
        document->fonts.push_back(std::move(handle));
    } catch (...) {
        pdf_drop_obj(ctx, ref);
        return nullptr;
    }
    return document->fonts.back().get();
}

FPDF_FONT FPDFText_LoadFont(FPDF_DOCUMENT document, const uint8_t* data, uint32_t size, int font_type,
                            FPDF_BOOL cid) {
    fz_context* ctx = Context();
    if (!ctx || !document || !data || size == 0 || size > INT_MAX || font_type != FPDF_FONT_TRUETYPE || !cid)
        return nullptr;
    // One sfnt font (TrueType outlines, or CFF in 'OTTO'); a collection would be embedded whole.
    if (size < 12 || (ReadU32(data) != 0x00010000 && std::memcmp(data, "OTTO", 4) != 0 && std::memcmp(data, "true", 4) != 0))
        return nullptr;
    size_t cffOffset = 0, cffLength = 0;
    const bool cff = FindTable(data, size, "CFF ", cffOffset, cffLength);
    std::unique_ptr<fpdf_font_t> handle(new (std::nothrow) fpdf_font_t);
    std::string name;
    if (!handle) return nullptr;
    fz_font* face = nullptr;
    fz_buffer* whole = nullptr;
    fz_var(face);
    fz_var(whole);
    fz_try(ctx) {
        whole = fz_new_buffer_from_copied_data(ctx, data, size);
        face = fz_new_font_from_buffer(ctx, nullptr, whole, 0, 0);
    }
    fz_always(ctx) { fz_drop_buffer(ctx, whole); }
    fz_catch(ctx) { face = nullptr; }
    FT_Face ft = face ? static_cast<FT_Face>(fz_font_ft_face(ctx, face)) : nullptr;
    if (!ft) {
        fz_drop_font(ctx, face);
        return nullptr;
    }
    handle->face = face;
    FT_Bool cidKeyed = 0;
    handle->cidKeyed = cff && FT_Get_CID_Is_Internally_CID_Keyed(ft, &cidKeyed) == 0 && cidKeyed;
    try {
        name = SubsetName(ft, data, size);
    } catch (...) {
        return nullptr;
    }
    pdf_document* doc = document->doc;
    pdf_obj* program = nullptr;
    pdf_obj* descriptor = nullptr;
    pdf_obj* ref = nullptr;
    pdf_obj* descendant = nullptr;
    fz_var(program);
    fz_var(descriptor);
    fz_var(ref);
    fz_try(ctx) {
        program = AddProgram(ctx, doc, data, size, cffOffset, cffLength, cff);
        descriptor = AddDescriptor(ctx, doc, face, name.c_str(), program, cff);
        ref = AddType0Font(ctx, doc, name.c_str(), descriptor, cff, &descendant);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, program);
        pdf_drop_obj(ctx, descriptor);
    }
    fz_catch(ctx) { ref = nullptr; }
    if (!ref) return nullptr;
    handle->dict = ref;
    handle->descendant = descendant;
    handle->doc = doc;
    try {
        handle->characters.emplace_back();
        document->fonts.push_back(std::move(handle));
    } catch (...) {
        pdf_drop_obj(ctx, ref);
        return nullptr;
    }
    return document->fonts.back().get();
}

FPDF_BOOL FPDFFont_GetGlyphWidth(FPDF_FONT font, uint32_t glyph, float font_size, float* width) {
    fz_context* ctx = Context();
    if (!ctx || !font || !width || !std::isfinite(font_size)) return 0;
    if (!font->face) {
        fz_font* face = nullptr;
        fz_var(face);
        fz_try(ctx) { face = fz_new_base14_font(ctx, font->baseName.c_str()); }
        fz_catch(ctx) { face = nullptr; }
        if (!face) return 0;
        font->face = face;
    }
    unsigned char code = 0;
    // A standard font draws only what WinAnsi encodes; the rest is left out of the text.
    const bool drawn = font->descendant || WinAnsiCode(glyph, code);
    *width = drawn ? AdvanceOf(ctx, font->face, GlyphOf(ctx, font->face, glyph)) * font_size : 0;
    return 1;
}

}  // extern "C"
