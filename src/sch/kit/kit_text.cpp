// Text rules of the drawing kit: the lines of a text and its estimated box, which widen the page
// and tell the writer where each line goes, and ASCII case.
#include <algorithm>
#include <cmath>

#include "kit/kit.h"

namespace sch {

namespace {

// Helvetica's advance widths, in thousandths of an em, for the bytes 0x20 to 0x7E.
constexpr short kHelveticaWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,   // space to /
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,   // 0 to ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @ to O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,   // P to _
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,   // ` to o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};       // p to ~

// Other fonts than Helvetica run a little wider; the box errs on the large side.
constexpr float kWidthSpare = 1.1f;
// Glyph extent from the baseline, in font sizes: the top of capitals and accents, and descenders.
constexpr float kAscent = 1.0f;
constexpr float kDescent = 0.25f;

}  // namespace

std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

float LineWidthEm(std::string_view line) {
    float thousandths = 0;
    for (const char ch : line) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte <= 0x7E)
            thousandths += kHelveticaWidths[byte - 0x20];
        else if (byte < 0x80 || byte >= 0xC0)  // a control byte or the first byte of a character
            thousandths += 1000;
    }
    return thousandths / 1000.0f * kWidthSpare;
}

Point FirstBaseline(Point anchor, std::string_view text, float size, float rotationDeg, VerticalAnchor v) {
    const float below = static_cast<float>(TextLines(text).size() - 1) * kLinePitch;  // last baseline, in sizes
    float rise = 0;  // of the first baseline above the anchor, in sizes
    if (below > 0 && v == VerticalAnchor::Bottom) rise = below;
    if (below > 0 && v == VerticalAnchor::Middle) rise = (below - kAscent) / 2;  // the lines' height centred
    const float a = rotationDeg * kDegToRad;
    return {anchor.x - rise * size * std::sin(a), anchor.y + rise * size * std::cos(a)};
}

std::vector<Point> TextBoxCorners(std::string_view text, float size, float rotationDeg) {
    const std::vector<std::string_view> lines = TextLines(text);
    float widthEm = 0;
    for (std::string_view line : lines) widthEm = std::fmax(widthEm, LineWidthEm(line));
    const float right = widthEm * size;
    const float top = kAscent * size;
    const float bottom = -(kDescent + kLinePitch * static_cast<float>(lines.size() - 1)) * size;
    const float a = rotationDeg * kDegToRad;
    const float c = std::cos(a), s = std::sin(a);
    std::vector<Point> corners;
    for (const Point& p : {Point{0, bottom}, Point{right, bottom}, Point{right, top}, Point{0, top}})
        corners.push_back({p.x * c - p.y * s, p.x * s + p.y * c});
    return corners;
}

bool NextLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) return false;
    const size_t end = std::min(rest.find('\n'), rest.size());
    line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return true;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) { return AsciiLower(a) == AsciiLower(b); }

}  // namespace sch
