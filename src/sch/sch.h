// Schematic import: the drawing model every reader fills and the PDF writer reads, the helpers the
// readers share, the readers' entry points and the three calls the viewer uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace sch {

// --- Drawing model: PDF points, origin bottom-left, y up, once a sheet is finished ---------

struct Color {
    uint8_t r = 0, g = 0, b = 0;
    uint8_t a = 255;
};

struct Point {
    float x = 0, y = 0;
};

// The points of a stroke or fill, a list like std::vector<Point> in 24 bytes: up to two points are
// held in place (most strokes are wire segments, and a sheet may hold millions), more on the heap.
class PointList {
public:
    PointList() noexcept = default;
    PointList(std::initializer_list<Point> points) : PointList() { assign(points.begin(), points.end()); }
    PointList(const std::vector<Point>& points) : PointList() { assign(points.data(), points.data() + points.size()); }
    PointList(const PointList& other) : PointList() { assign(other.begin(), other.end()); }
    PointList(PointList&& other) noexcept : PointList() { swap(other); }
    PointList& operator=(const PointList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    PointList& operator=(PointList&& other) noexcept {
        PointList taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~PointList() {
        if (onHeap()) delete[] points_.heap;
    }

    Point* data() { return onHeap() ? points_.heap : points_.inPlace; }
    const Point* data() const { return onHeap() ? points_.heap : points_.inPlace; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Point* begin() { return data(); }
    Point* end() { return data() + size_; }
    const Point* begin() const { return data(); }
    const Point* end() const { return data() + size_; }
    Point& operator[](size_t i) { return data()[i]; }
    const Point& operator[](size_t i) const { return data()[i]; }
    Point& front() { return data()[0]; }
    const Point& front() const { return data()[0]; }
    Point& back() { return data()[size_ - 1]; }
    const Point& back() const { return data()[size_ - 1]; }

    void push_back(Point p) {
        if (size_ == capacity_) reserve(size_t{capacity_} * 2);
        data()[size_++] = p;
    }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    // Room for n points; throws std::length_error past what a list can count.
    void reserve(size_t n);
    void assign(const Point* first, const Point* last);
    void swap(PointList& other) noexcept;

private:
    static constexpr uint32_t kInPlace = 2;
    bool onHeap() const { return capacity_ > kInPlace; }

    // Trivially copied whole, whichever member is in use (the capacity tells which).
    union Storage {
        Point inPlace[kInPlace];
        Point* heap;
        Storage() : inPlace{} {}
    };
    Storage points_;
    uint32_t size_ = 0;
    uint32_t capacity_ = kInPlace;
};

// Open polyline, never closed.
struct Stroke {
    PointList points;
    float width = 0.5f;  // points
    Color color;
};

// Closed polygon, non-zero winding, no outline.
struct Fill {
    PointList points;
    Color color;
};

// One run of single-byte text on a straight baseline; pos is the baseline's left end.
struct TextItem {
    std::string text;
    Point pos;
    float size = 7.0f;      // points
    float rotation = 0.0f;  // degrees counter-clockwise about pos
    Color color;
    std::string kind;  // role: "plain", "refdes", "value", "net", "bus" or "pin"
};

struct Sheet {
    float width = 612.0f;   // points
    float height = 792.0f;  // points
    std::string name;
    std::vector<Stroke> strokes;
    std::vector<Fill> fills;
    std::vector<TextItem> texts;
};

struct SchDoc {
    std::string format;  // "eagle", "kicad", "easyeda_std", "easyeda_pro", "easyeda_pro2", "altium"
    std::string source;
    std::vector<Sheet> sheets;  // sheet i is page i
    // Why the load failed or fell short, in a few words (no "file:line: "): the first such problem
    // the reader met. The dispatcher hands it to the viewer when the reader returns false.
    std::string failure;
};

// --- Shared reader helpers -----------------------------------------------------------------

constexpr float kPtPerMm = 2.8346457f;  // 72 / 25.4

// Farther from the origin than any real drawing reaches, in a reader's own unit (100 m for the
// millimetre readers, 25.4 m in the EasyEDA standard reader's 10-mil unit): a point beyond it never
// widens a box, and FinishSheet leaves out the item holding it, so one stray coordinate cannot blow
// the page up past what a PDF can hold.
constexpr float kFarUnits = 1e5f;

// Running bounding box of a sheet in the reader's own unit. A NaN coordinate never enters a
// bound (only strictly-beyond values replace one), yet still marks the box valid; a point farther
// than kFarUnits is not added at all.
struct Extents {
    float minX = std::numeric_limits<float>::max();
    float minY = std::numeric_limits<float>::max();
    float maxX = -std::numeric_limits<float>::max();
    float maxY = -std::numeric_limits<float>::max();
    bool valid = false;

    void add(float x, float y) {
        if (x > kFarUnits || x < -kFarUnits || y > kFarUnits || y < -kFarUnits) return;
        if (x < minX) minX = x;
        if (y < minY) minY = y;
        if (maxX < x) maxX = x;
        if (maxY < y) maxY = y;
        valid = true;
    }
};

// How a reader's native drawing becomes a page: margin and blank box in native units, scale in
// points per native unit, and whether native y grows downwards.
struct PageMapping {
    float marginUnits;
    float ptPerUnit;
    bool flipY;
    float blankW, blankH;
    const char* sheetName;
    bool readableTexts = false;  // EasyEDA Pro readers turn every text readable in this pass
};

// Moves every point and text anchor of the sheet onto the page (box plus margin, the box widened by
// every text's estimated box), sets the page size and name and appends the sheet to doc. Items with
// a coordinate that is not finite or lies farther than kFarUnits, and strokes or texts of a width
// or size that is not finite or exceeds twice kFarUnits, are left out first (the far and the
// oversized ones logged, a line for each per sheet).
void FinishSheet(Sheet&& sheet, const Extents& ext, const PageMapping& mapping, SchDoc& doc);

// The angle in [0, 360), 0 when it is not finite; by remainder, so a huge angle from a file still ends.
float Normalize360(float deg);

// Angle at which a text reads left to right or bottom to top; *flipped says whether it was turned
// by 180 degrees. With spin the angle is returned unchanged.
float ReadableDeg(float deg, bool spin, bool* flipped = nullptr);

// Moves a text origin after ReadableDeg turned the text; x, y and size share one unit, nchars is
// the text's length in bytes.
void AnchorCompensate(float& x, float& y, float deg, bool flipped, int32_t nchars, float size);

// Folds line breaks and tabs into single spaces and drops trailing spaces.
std::string FlattenText(const std::string& text);

// Text a component attribute of EasyEDA Pro and Pro 2 shows. A value "={Key}" stands for the text of
// the attribute Key, taken from the component (componentText) and else from its device (deviceText),
// each giving empty when it has none; a text that is itself such a reference counts as none. With
// neither it shows nothing. Any other value shows as it is.
std::string ShownAttributeText(const std::string& value,
                               const std::function<std::string(const std::string& key)>& componentText,
                               const std::function<std::string(const std::string& key)>& deviceText);


// True when KVD_SCH_TRACE existed at the first call; the answer is kept for the process.
bool TraceEnabled();

// --- Readers: each fills doc and returns true on success ----------------------------------

bool LoadEagleSch(const std::string& path, SchDoc& doc);
bool LoadKicadSch(const std::string& path, SchDoc& doc);
bool LoadAltiumSch(const std::string& path, SchDoc& doc);
bool LoadAltiumSchFromMemory(const uint8_t* data, uint64_t size, const std::string& path, SchDoc& doc);
bool LoadEasyEdaProArchive(const std::string& path, SchDoc& doc);
// Device key -> attribute key -> text, from an EasyEDA Pro project's device list.
using DeviceAttributes = std::map<std::string, std::map<std::string, std::string>>;
bool LoadEasyEdaProCore(const std::string& text, const std::map<std::string, std::string>& symbols,
                        const std::map<std::string, std::string>& deviceMap, SchDoc& doc,
                        const DeviceAttributes& deviceAttributes = {});
bool LoadEasyEdaPro2Archive(const std::string& path, SchDoc& doc);
bool LoadEasyEdaPro2Core(const std::string& text, SchDoc& doc);
// Takes the whole file content, not a path.
bool LoadEasyEdaStd(const std::string& text, SchDoc& doc);
class JVal;
// Draws the "shape" array of one EasyEDA standard sheet object (see jsondoc.h) as one sheet.
bool LoadEasyEdaStdSheet(JVal sheet, SchDoc& doc);

// Writes one page per sheet to pdfPath; false when there is no sheet or the file cannot be written.
bool EmitPDF(const SchDoc& doc, const std::string& pdfPath);

// --- The viewer's way in -------------------------------------------------------------------

bool IsSchematicFile(const std::string& path);
// The extensions IsSchematicFile accepts (in any case), lower case and without the dot, in the order
// the open dialog lists them.
std::vector<std::string> SchematicExtensions();
// On success outPdfPath names a new temporary PDF and the previous one is deleted. On failure
// reason (when given) says why in a few words: the reader's own failure where it reported one.
bool LoadSchematicToTempPDF(const std::string& path, std::string& outPdfPath, std::string* reason = nullptr);
void CleanupSchematicTemp();

}  // namespace sch
