// Altium record layer: records cut from compound-file streams and ASCII lines, pipe-record parsing
// and the typed field accessors with Altium's units, colours, line widths and text conventions.
#include <algorithm>
#include <cmath>
#include <limits>

#include "altium/altium.h"
#include "containers/cfb.h"

namespace sch {

namespace {

// Counts tab, line feed, vertical tab, form feed and carriage return (the byte range from '\t' to
// '\r') as well as space, so GetInt skips any of them before a number.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only ASCII letters change; bytes of 0x80 and above pass through, so non-ASCII names compare byte
// for byte.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Names in upper-case byte order.
int CompareNames(std::string_view a, std::string_view b) {
    // Compares case-insensitively up to the shorter length; a name that is a prefix of the other
    // sorts first, so "X" comes before "X_FRAC".
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(Upper(a[i])), cb = static_cast<unsigned char>(Upper(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Comparator for lower_bound: fields_ is kept sorted by CompareNames, which find and set both rely
// on.
bool NameLess(const PipeRecord::Field& f, std::string_view name) { return CompareNames(f.first, name) < 0; }

// The field's value, or null when the field is missing or empty.
const std::string_view* NonEmpty(const PipeRecord& rec, const std::string& key) {
    // An empty value counts as missing, so "KEY=" falls back to the caller's default rather than
    // parsing as 0 or false.
    const std::string_view* v = rec.find(key);
    return !v || v->empty() ? nullptr : v;
}

void AppendIfRecord(std::string_view text, std::vector<PipeRecord>& records) {
    PipeRecord rec = ParsePipeRecord(text);
    // The RECORD lookup is case-insensitive, so a line with "Record=" is kept too.
    if (rec.find("RECORD")) records.push_back(std::move(rec));
}

}  // namespace

PipeRecord::PipeRecord(std::initializer_list<Field> fields) {
    // Goes through set, so fields stay sorted and a repeated name keeps its later value.
    for (const Field& f : fields) set(f.first, f.second);
}

const std::string_view* PipeRecord::find(std::string_view name) const {
    const auto it = std::lower_bound(fields_.begin(), fields_.end(), name, NameLess);
    return it != fields_.end() && CompareNames(it->first, name) == 0 ? &it->second : nullptr;
}

void PipeRecord::set(std::string_view name, std::string_view value) {
    const auto it = std::lower_bound(fields_.begin(), fields_.end(), name, NameLess);
    // Replaces the value in place when the name matches in any case; otherwise inserts at the
    // sorted position, keeping find's binary search valid.
    if (it != fields_.end() && CompareNames(it->first, name) == 0)
        it->second = value;
    else
        fields_.insert(it, {name, value});
}

bool PipeRecord::operator==(const PipeRecord& other) const {
    // Records are equal only with the same field count and pairwise matching names (any case) and
    // byte-equal values, in sorted order.
    return std::equal(fields_.begin(), fields_.end(), other.fields_.begin(), other.fields_.end(),
                      [](const Field& a, const Field& b) { return CompareNames(a.first, b.first) == 0 && a.second == b.second; });
}

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

PipeRecord ParsePipeRecord(std::string_view text) {
    // Gathered in order and sorted once; of a repeated name the last is kept.
    std::vector<PipeRecord::Field> fields;
    size_t pos = 0;
    // The <= bound handles the text after the last bar; with "A=1|" the final pass sees an empty
    // field and pos becomes size+1, ending the loop.
    while (pos <= text.size()) {
        size_t bar = text.find('|', pos);
        if (bar == std::string_view::npos) bar = text.size();
        const std::string_view field = text.substr(pos, bar - pos);
        pos = bar + 1;
        const size_t eq = field.find('=');
        // Pieces without '=' are skipped; "=x" is kept with an empty name.
        if (field.empty() || eq == std::string_view::npos) continue;
        std::string_view value = field.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == '\0'))
            value.remove_suffix(1);
        fields.emplace_back(field.substr(0, eq), value);
    }
    // Fields of one name stay in text order (the views' addresses grow along the text).
    std::sort(fields.begin(), fields.end(), [](const PipeRecord::Field& a, const PipeRecord::Field& b) {
        const int order = CompareNames(a.first, b.first);
        // The address tie-break keeps same-named fields in text order, so for "|A=1|a=2" the
        // last() test keeps a=2.
        return order < 0 || (order == 0 && a.first.data() < b.first.data());
    });
    const auto last = [&fields](size_t i) {
        return i + 1 == fields.size() || CompareNames(fields[i].first, fields[i + 1].first) != 0;
    };
    size_t unique = 0;
    for (size_t i = 0; i < fields.size(); ++i) unique += last(i) ? 1 : 0;
    // Exactly as many as kept: a sheet holds a million of these.
    PipeRecord rec;
    rec.fields_.reserve(unique);
    for (size_t i = 0; i < fields.size(); ++i)
        if (last(i)) rec.fields_.push_back(fields[i]);
    return rec;
}

void ExtractBinaryStreamRecords(const std::vector<uint8_t>& stream, std::vector<PipeRecord>& records) {
    ByteCursor cur(stream.data(), stream.size());
    uint32_t header = 0;
    while (cur.read(header)) {
        // The low 24 bits give the body length and the top byte the type; header 0x00000010 is a
        // type-0 record of 16 bytes.
        const uint32_t length = header & 0xFFFFFF;
        const uint32_t type = header >> 24;
        const uint8_t* body = cur.take(length);
        if (!body) break;  // a record cut off at the end of the stream is dropped
        // Only non-empty type-0 bodies are parsed; other bodies are still consumed, so the next
        // header is read in step.
        if (type != 0 || length == 0) continue;
        std::string_view text(reinterpret_cast<const char*>(body), length);
        // length is at least 1 here, so back() is valid.
        if (text.back() == '\0') text.remove_suffix(1);
        AppendIfRecord(text, records);
    }
}

void ExtractAsciiRecords(std::string_view text, std::vector<PipeRecord>& records) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.find("RECORD=") != std::string_view::npos) AppendIfRecord(line, records);
        if (end == text.size()) break;
        // Skips a whole run of CR and LF, so blank lines and CRLF pairs give no empty lines.
        pos = text.find_first_not_of("\r\n", end);
        if (pos == std::string_view::npos) break;
    }
}

int32_t GetInt(const PipeRecord& rec, const std::string& key, int32_t def) {
    const std::string_view* v = NonEmpty(rec, key);
    if (!v) return def;
    size_t i = 0;
    while (i < v->size() && IsSpace((*v)[i])) ++i;
    bool negative = false;
    // A lone sign with no digits, or text that starts with no digit, yields 0, not def.
    if (i < v->size() && ((*v)[i] == '+' || (*v)[i] == '-')) negative = (*v)[i++] == '-';
    // Saturate instead of overflowing: a huge count or coordinate becomes the 32-bit limit.
    const int64_t limit =
        negative ? -int64_t(std::numeric_limits<int32_t>::min()) : int64_t(std::numeric_limits<int32_t>::max());
    int64_t n = 0;
    // Stops at the first non-digit ("12abc" gives 12); for "-3000000000" n caps at 2147483648 and
    // the result is INT32_MIN.
    for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) n = std::min(limit, n * 10 + ((*v)[i] - '0'));
    return static_cast<int32_t>(negative ? -n : n);
}

bool GetBool(const PipeRecord& rec, const std::string& key, bool def) {
    const std::string_view* v = NonEmpty(rec, key);
    if (!v) return def;
    const char c = (*v)[0];
    // Only the first character counts: "True", "1" and "yes" are true, and any other non-empty
    // value, "False" included, is false.
    return c == 'T' || c == 't' || c == '1' || c == 'Y' || c == 'y';
}

std::string CleanAltiumText(std::string_view text, bool alreadyUtf8) {
    std::string unescaped;
    unescaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A single backslash is dropped and a doubled one becomes one backslash; a trailing lone
        // backslash vanishes.
        if (text[i] != '\\') {
            unescaped.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            unescaped.push_back('\\');
            ++i;
        }
    }
    if (alreadyUtf8) return unescaped;
    std::string out;
    out.reserve(unescaped.size() * 2);
    for (char ch : unescaped) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // Each byte of 0x80 and above becomes a two-byte UTF-8 sequence for the code point of
            // the same value: 0xE9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string GetText(const PipeRecord& rec, const std::string& key) {
    // The "%UTF8%" variant, when present and non-empty, wins and is taken without byte
    // re-encoding.
    if (const std::string_view* v = NonEmpty(rec, "%UTF8%" + key)) return CleanAltiumText(*v, true);
    if (const std::string_view* v = NonEmpty(rec, key)) return CleanAltiumText(*v, false);
    return {};
}

float ParseFloat(std::string_view text) {
    // As strtof: an overflow reads as infinity, an underflow as zero.
    float v = 0;
    ReadLeadingFloat(text, v);
    return v;
}

float GetCoordMM(const PipeRecord& rec, const std::string& key, float def) {
    const std::string_view* v = NonEmpty(rec, key);
    // def is in file units and scaled like a read value, so a default of 20 gives 5.08 mm.
    if (!v) return def * 0.254f;
    float units = ParseFloat(*v);
    if (const std::string_view* frac = NonEmpty(rec, key + "_FRAC")) {
        const float f = ParseFloat(*frac) / 100000.0f;
        // The fraction extends the magnitude away from zero: X=10 with X_FRAC=50000 gives 10.5
        // units, 2.667 mm; X=-10 gives -10.5.
        units = units >= 0.0f ? units + f : units - f;
    }
    const float mm = units * 0.254f;
    // NaN, infinity or an overflow reads as the default, so no non-finite point enters a drawing.
    return std::isfinite(mm) ? mm : def * 0.254f;
}

Point GetPointMM(const PipeRecord& rec, const std::string& prefix) {
    return {GetCoordMM(rec, prefix + ".X", 0), GetCoordMM(rec, prefix + ".Y", 0)};
}

Color WinColorToIR(int32_t colour, Color fallback, bool allowLight) {
    // A negative colour returns the fallback unchanged.
    if (colour < 0) return fallback;
    const int r = colour & 0xFF;
    const int g = (colour >> 8) & 0xFF;
    const int b = (colour >> 16) & 0xFF;
    // A weighted brightness on a 0..255 scale above 220 is rejected unless allowLight; white gives
    // 255 and returns fallback.
    if (!allowLight && (299 * r + 587 * g + 114 * b) / 1000 > 220) return fallback;
    return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
}

float LineWidthPt(const PipeRecord& rec, float defMM) {
    // A missing or negative width casts to a large unsigned value and takes the default branch,
    // like any width above 3.
    switch (static_cast<uint32_t>(GetInt(rec, "LINEWIDTH", -1))) {
        case 0: return 0.34015748f;
        case 1: return 0.51023626f;
        case 2: return 0.99212599f;
        case 3: return 1.5590552f;
        // The default is given in millimetres and converted; the listed widths are already in
        // points.
        default: return defMM * kPtPerMm;
    }
}

}  // namespace sch
