// Altium schematic records: the record layer (extraction, pipe-record parsing, typed field
// accessors) and the drawing state that the reader shares with the drawing of pins, ports and
// texts. Internal to schematic import.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/kit.h"
#include "sch.h"

namespace sch {

// One record: field name -> raw value, names compared regardless of case (as upper case); a
// repeated name keeps its last value. Names and values are views into the record's text, which
// must outlive the record: a sheet of a million records holds no copy of them.
class PipeRecord {
public:
    using Field = std::pair<std::string_view, std::string_view>;

    PipeRecord() = default;
    PipeRecord(std::initializer_list<Field> fields);

    // The value of the field of that name, or null when there is none.
    const std::string_view* find(std::string_view name) const;
    // Sets the field's value, replacing one of the same name.
    void set(std::string_view name, std::string_view value);
    size_t size() const { return fields_.size(); }
    // The same fields, names compared regardless of case.
    bool operator==(const PipeRecord& other) const;

private:
    friend PipeRecord ParsePipeRecord(std::string_view text);
    std::vector<Field> fields_;  // sorted by upper-cased name, each name once
};

// --- Record layer ------------------------------------------------------------------------------

// Records of a compound-file stream: 4-byte little-endian header (low 24 bits body length, high 8
// bits type), then the body; type-0 bodies are pipe texts. Appends those that carry RECORD; they
// point into the stream.
void ExtractBinaryStreamRecords(const std::vector<uint8_t>& stream, std::vector<PipeRecord>& records);
void ExtractBinaryStreamRecords(std::vector<uint8_t>&& stream, std::vector<PipeRecord>& records) = delete;
// One record per text line that contains "RECORD="; they point into text.
void ExtractAsciiRecords(std::string_view text, std::vector<PipeRecord>& records);
// The fields of one pipe text; they point into text.
PipeRecord ParsePipeRecord(std::string_view text);
std::string ToUpper(std::string_view text);

// Accessors: the key is upper case; a missing or empty field gives the default.
// Decimal as atoi reads it (a value that is no number gives 0), saturated to the 32-bit range.
int32_t GetInt(const PipeRecord& rec, const std::string& key, int32_t def);
// True when the value starts with T, t, 1, Y or y.
bool GetBool(const PipeRecord& rec, const std::string& key, bool def);
// UTF-8: the "%UTF8%" twin of the field when present, else the field converted from Latin-1.
std::string GetText(const PipeRecord& rec, const std::string& key);
// Millimetres from file units (0.01 inch) plus the key's _FRAC field; def in file units. A value that
// is not a finite number gives the default.
float GetCoordMM(const PipeRecord& rec, const std::string& key, float def);
// The leading decimal number of text as strtof reads it (white space skipped, longest number prefix,
// 0 when there is none), but independent of the locale. May be infinite or NaN.
float ParseFloat(std::string_view text);
// The point prefix.X, prefix.Y in millimetres, each 0 when missing.
Point GetPointMM(const PipeRecord& rec, const std::string& prefix);
// Points for the LINEWIDTH code 0 to 3; otherwise def (millimetres) in points.
float LineWidthPt(const PipeRecord& rec, float defMM);
// Windows colour integer 0x00BBGGRR; a negative one, or a light one unless allowLight, is fallback.
Color WinColorToIR(int32_t colour, Color fallback, bool allowLight);
// Folds backslash escapes; converts Latin-1 to UTF-8 unless alreadyUtf8.
std::string CleanAltiumText(std::string_view text, bool alreadyUtf8);

// --- Drawing state of one load ------------------------------------------------------------------

inline constexpr Color COL_SYM{40, 40, 40, 255};
inline constexpr Color COL_NET{20, 120, 20, 255};
inline constexpr Color COL_BUS{120, 80, 20, 255};
inline constexpr Color COL_PIN{40, 40, 200, 255};
inline constexpr Color COL_PORT{140, 40, 40, 255};
inline constexpr Color COL_NAME{0, 0, 0, 255};
inline constexpr Color COL_VALUE{60, 60, 60, 255};

struct CompState {
    int32_t currentPart = 1;
    int32_t displayMode = 0;
    std::unordered_map<std::string, std::string> params;  // upper-cased name -> text
};

// The page being drawn, in millimetres until the final mapping, and the tables of the load.
struct AltiumPage {
    Canvas canvas;
    std::map<int32_t, float> fontMM;     // FONTID -> text height in mm
    std::map<int32_t, CompState> comps;  // record index of each component
    // The sheet's own parameters (those without an owner): upper-cased name -> text.
    std::unordered_map<std::string, std::string> sheetParams;

    void addSegment(Point a, Point b, Color color, float widthPt) { canvas.stroke(MakeStroke({a, b}, widthPt, color)); }
    // Text height of the record's FONTID in mm, or def when the sheet record did not list it.
    float fontSizeMM(const PipeRecord& rec, float def) const;
};

// Pins (RECORD 2), power ports (17), ports (18) and the text records (4, 25, 28, 34, 41).
void DrawAltiumPin(AltiumPage& page, const PipeRecord& rec);
void DrawAltiumPowerPort(AltiumPage& page, const PipeRecord& rec);
void DrawAltiumPort(AltiumPage& page, const PipeRecord& rec);
void DrawAltiumText(AltiumPage& page, const PipeRecord& rec, int32_t kind);

}  // namespace sch
