// The characters of the interface font: the build cuts the font down to them and the viewer bakes
// its glyph atlas for them (the atlas holds no glyph that is not listed here).
#pragma once

#include <imgui.h>

inline void BuildInterfaceGlyphRanges(ImVector<ImWchar>& ranges) {
    static const ImWchar extra[] = {
        0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
        0x0370, 0x03FF,  // Greek
        0x2000, 0x206F,  // general punctuation
        0x20A0, 0x20CF,  // currency
        0x2100, 0x214F,  // letterlike symbols (Ohm sign)
        0x2190, 0x21FF,  // arrows
        0x2200, 0x22FF,  // mathematical operators
        0xFFFD, 0xFFFD,  // replacement character
        0,
    };
    ImFontAtlas atlas;
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(extra);
    builder.AddRanges(atlas.GetGlyphRangesCyrillic());
    builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    builder.BuildRanges(&ranges);
}
