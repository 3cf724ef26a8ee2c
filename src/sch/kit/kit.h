// The drawing kit the readers and the writer share, internal to the schematic library: text
// metrics (lines, estimated box), the placement transform, the canvas a reader draws a sheet on
// and the budgets that bound what a load builds. A rule every reader needs lives here once.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sch.h"

namespace sch {

constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = kPi / 180.0f;
// In doubles, for the writer's text matrices.
constexpr double kDegToRadExact = 3.141592653589793 / 180.0;

// --- Budgets -----------------------------------------------------------------------------------

// How a budget grows with the input it is spent on, in bytes: floor, perByte more for every byte of
// input, never more than ceiling. Each is set so that real files spend a small share of it.
struct BudgetRule {
    size_t floor;
    size_t perByte;
    size_t ceiling = std::numeric_limits<size_t>::max();

    // The budget for an input of that many bytes.
    size_t bytesFor(size_t inputBytes) const;
};

// What a piece of work may still cost, in bytes of memory it builds (a parse tree, parsed records,
// archive entries inflated, symbols drawn), so that a small crafted file cannot make a load build
// without end. Each thing is paid for as it is made; the first payment that does not fit spends the
// budget, every later one fails too, and the work leaves the rest out (and says so once).
struct Budget {
    const char* name;  // what it bounds, as the budget figures name it: "records", "symbols", ...
    BudgetRule rule;
    size_t inputBytes;
    size_t size;  // rule.bytesFor(inputBytes)
    size_t left;
    bool spent = false;

    Budget(const char* name, const BudgetRule& rule, size_t inputBytes);
    // Shows the budget to the budget watcher, when one is set.
    ~Budget();
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

    // Pays bytes; false, with spent set, once they do not fit.
    bool take(size_t bytes) {
        if (spent || bytes > left) {
            spent = true;
            return false;
        }
        left -= bytes;
        return true;
    }
    size_t used() const { return size - left; }
};

// Sees every budget as its work ends; null (the default) sees none. Only the benchmark that shows how
// far real files stay from their budgets sets one.
using BudgetWatcher = void (*)(const Budget& budget);
void WatchBudgets(BudgetWatcher watcher);

// What the symbols of one load may draw, in bytes of points, for an input of that many bytes: 4 Mi
// points and 2 more per input byte. A symbol is drawn once per placement, so a large symbol placed
// many times would multiply a small file into a huge drawing; real files stay far below this.
inline constexpr BudgetRule kSymbolBudget{(size_t{1} << 22) * sizeof(Point), 2 * sizeof(Point)};

// --- Failures ----------------------------------------------------------------------------------

// Logs a problem that makes a load fail or fall short, with the caller's "file:line: " (pass
// FLOG_HERE), and keeps the message in doc.failure unless an earlier problem is kept there: later
// ones only add detail. Always false, so a reader can end with return ReportFailure(...).
bool ReportFailure(SchDoc& doc, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// --- Texts -------------------------------------------------------------------------------------

// Distance from one baseline to the next in a text of several lines, in font sizes.
constexpr float kLinePitch = 1.5f;

// The lines of a text: split at "\n", "\r\n" or a lone "\r"; an empty text is one empty line.
std::vector<std::string_view> TextLines(std::string_view text);

// Estimated advance of one line in font sizes (ems): Helvetica's widths with a tenth to spare, a
// multi-byte UTF-8 character counted as one full em.
float LineWidthEm(std::string_view line);

// Where the anchor of a text of several lines stands: on the first baseline (the writer's own rule:
// the others follow below), in the middle of the lines' height (from the last baseline to the top of
// the first line), or on the last baseline (the others above).
enum class VerticalAnchor { Top, Middle, Bottom };

// The pos to give a text (its first baseline's start, which the writer draws from) so that its lines
// stand about anchor as the vertical anchor says; size and anchor in one unit, rotationDeg the angle
// the text is drawn at. A text of one line stays on its anchor, on its baseline, whatever v says.
Point FirstBaseline(Point anchor, std::string_view text, float size, float rotationDeg, VerticalAnchor v);

// The four corners of the estimated box of a text of that size in points, relative to its anchor
// (the first line's baseline start), turned by rotationDeg counter-clockwise with y up. All lines
// count, the later ones below the first along the rotation.
std::vector<Point> TextBoxCorners(std::string_view text, float size, float rotationDeg);

// Cuts the next line off rest: up to the first '\n' (dropped with it) or to the end. False, with
// nothing changed, once rest is empty. For line-oriented sources; TextLines is for drawn texts.
bool NextLine(std::string_view& rest, std::string_view& line);

// The text with A-Z lowered byte by byte; every other byte stays (the C locale's rule).
std::string AsciiLower(std::string_view text);

// Equal but for the case of A-Z.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// --- Numbers -----------------------------------------------------------------------------------

// The number that begins text, read the same in every locale. Blanks (space, tab to carriage
// return) are skipped; one '+' or '-' may come first; then a decimal number as std::from_chars
// reads it: the longest prefix that is one, "nan", "inf" and "infinity" included, never
// hexadecimal ("0x10" reads as 0). Beyond the double range it reads as infinity of its sign, below
// it as zero of its sign. False, outputs untouched, when no number begins text; else value is set
// and end is the index just past the number.
bool ReadLeadingNumber(std::string_view text, double& value, size_t& end);

enum class NumberRead { None, Finite, NonFinite };

// The same number as a 32-bit float: NonFinite for NaN, infinity or a value beyond the float range
// (value is then what the conversion gives); None, outputs untouched, when no number begins text.
// end, when given, is set as above.
NumberRead ReadLeadingFloat(std::string_view text, float& value, size_t* end = nullptr);

// --- Curve samplers: points in the reader's own unit, angles in radians -------------------------

// n + 1 points of the arc about (cx, cy) of radius r from angle a0 over sweep, in n equal steps.
std::vector<Point> SampleArc(float cx, float cy, float r, float a0, float sweep, int n);

// n + 1 points once round the ellipse about (cx, cy) with radii rx and ry, from angle 0 in n equal
// steps; the last point closes it.
std::vector<Point> SampleEllipse(float cx, float cy, float rx, float ry, int n);

// The arc from start through mid to end, in max(minSteps, sweep / maxStepRad) equal steps (never
// fewer than one); just start and end when the three points are collinear, coincide or give no
// finite circle. With counterClockwise, a clockwise arc is sampled from end to start.
std::vector<Point> SampleArcThrough(Point start, Point mid, Point end, int minSteps,
                                    float maxStepRad = std::numeric_limits<float>::infinity(),
                                    bool counterClockwise = false);

// --- Palettes ----------------------------------------------------------------------------------

// The colours of one format family's drawing.
struct Palette {
    Color symbol, pin, text, value, net;
};

// EasyEDA Pro and Pro 2 draw alike.
inline constexpr Palette kEasyEdaProPalette{
    {130, 0, 0, 255}, {130, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 130, 255}, {0, 136, 0, 255}};

// --- Placement transform ---------------------------------------------------------------------

// A 2x3 affine map, x' = a x + c y + e, y' = b x + d y + f. Built step by step: each call appends
// a step applied after the ones before, so a reader writes its convention in one line, e.g.
// Transform().mirrorX(m).rotate(deg).translate(x, y).
struct Transform {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // Counter-clockwise by deg in a y-up frame; quarter turns are exact.
    Transform& rotate(float deg);
    // x -> -x when on (a mirror about the vertical axis).
    Transform& mirrorX(bool on = true);
    // y -> -y when on (between a y-up and a y-down frame).
    Transform& flipY(bool on = true);
    Transform& translate(float dx, float dy);

    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    Point apply(float x, float y) const { return apply(Point{x, y}); }

private:
    Transform& then(float na, float nb, float nc, float nd, float ne, float nf);
};

// How each format places a symbol: symbol-local coordinates to sheet coordinates in the reader's
// own unit, deg as the file gives it. Each reader states its own.
Transform EaglePlacement(float x, float y, float deg, bool mirror);
Transform EasyEdaProPlacement(float x, float y, float deg, bool mirror);
Transform EasyEdaStdPlacement(float x, float y, float deg, bool mirror);
Transform EasyEdaPro2Placement(float x, float y, float deg, bool mirror);
Transform KicadPlacement(float x, float y, float deg, bool mirrorX, bool mirrorY);

// --- Points ------------------------------------------------------------------------------------

// Whether both coordinates are finite numbers.
bool Finite(const Point& p);
bool AllFinite(std::span<const Point> points);

// --- Strokes -----------------------------------------------------------------------------------

// The one place a stroke is put together: points in the reader's own unit, width in points.
Stroke MakeStroke(PointList points, float widthPt, Color color);

// The stroke through symbol-local points, each coordinate first multiplied by unitScale (the
// symbol's unit in the reader's own) and then placed.
Stroke PlacedStroke(const Transform& place, const std::vector<Point>& local, float widthPt, Color color,
                    float unitScale = 1.0f);

// The closed outline of the box with opposite corners a and b: a, (b.x, a.y), b, (a.x, b.y), a.
std::vector<Point> RectOutline(Point a, Point b);

// A pin's line: from its connection point at, length units along deg degrees counter-clockwise.
std::vector<Point> PinStub(Point at, float length, float deg);

// --- Canvas ------------------------------------------------------------------------------------

// One sheet being drawn in a reader's own unit, with the box that becomes its page: every call
// widens the box by what it draws, and FinishSheet widens it by every text's box.
struct Canvas {
    Sheet sheet;
    Extents ext;

    // Widens the box by one point that draws nothing (an instance origin, a junction's centre).
    void widen(Point p) { ext.add(p.x, p.y); }
    // Keeps the stroke and widens the box by its points; a stroke with a point that is not finite
    // is left out whole and widens nothing.
    void stroke(Stroke&& s);
    // Keeps the polygon; widens the box by its points unless widen is false.
    void fill(Fill&& f, bool widen = true);
    // Keeps the text and widens the box by its anchor.
    void text(TextItem&& t);
    // The same for a text given by its parts: size in points, rotation in degrees counter-clockwise.
    void text(std::string s, Point pos, float sizePt, float rotationDeg, Color color, const char* kind);
};

// Maps the canvas onto a page and appends it to doc (see FinishSheet).
inline void FinishSheet(Canvas&& canvas, const PageMapping& mapping, SchDoc& doc) {
    FinishSheet(std::move(canvas.sheet), canvas.ext, mapping, doc);
}

}  // namespace sch
