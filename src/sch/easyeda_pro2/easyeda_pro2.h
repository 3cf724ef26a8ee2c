// EasyEDA Pro 2 internals shared by the record stream, the symbol renderer and the reader; no other
// module includes this header.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/kit.h"
#include "containers/minijson.h"
#include "sch.h"

namespace sch {

// --- Record stream: lines "head||body[|][\r]", a DOCHEAD line opens each document ------------

// One record of a document.
struct Record {
    std::string type;       // the head's "type", never empty
    std::string id;         // the head's "id" when it is a string, else empty
    minijson::JValue body;  // Null when the body did not parse
};

// One document of the stream; the opening DOCHEAD line is not among its records.
struct Document {
    std::string docType;  // the DOCHEAD body's "docType" when it is a string, else empty
    std::string uuid;     // the DOCHEAD body's "uuid" likewise
    std::vector<Record> records;
};

// Splits one line into its head and body texts (views into line). False, outputs untouched, when
// the line holds no "||" after one trailing carriage return and then one trailing bar are dropped.
bool SplitRecordLine(std::string_view line, std::string_view& head, std::string_view& body);

// What a reader keeps of a stream while it is parsed; everything else is dropped line by line.
struct StreamFilter {
    // Whether the records of a document of this type are wanted; null keeps every document's.
    bool (*keepDocument)(const std::string& docType) = nullptr;
    // Whether records of this type are wanted; null keeps every record.
    bool (*keepRecord)(const std::string& type) = nullptr;
};

// What a spent budget left out of a stream: the document it ran out in, which began at atByte, and
// every document after it.
struct StreamCut {
    size_t atByte = 0;
    std::map<std::string, size_t> documents;  // wanted document type -> how many were left out
};

// The documents of the stream in order; malformed lines and records before the first DOCHEAD are
// skipped, a body that does not parse gives a Null body. A document whose records the filter does
// not want is listed without records, and bodies of records it drops are never parsed. With a budget
// given, every kept record is paid from it at what it holds; once it runs out, the document it ran
// out in is left out whole with every one after it, so that no document read before changes (a
// later document of the same uuid would stand in for an earlier one), and cut, when given, says what
// was left out.
std::vector<Document> ParseDocuments(std::string_view text, const StreamFilter& filter = {},
                                     Budget* budget = nullptr, StreamCut* cut = nullptr);

// --- Units, sizes and colours: 1 unit = 10 mil, y down in the stream, millimetres y up out --------

constexpr float EEP2_MIN_STROKE_PT = 0.1f;
// Symbols sit on a 100 mil grid of 10 units, as in the other EasyEDA formats.
constexpr float EEP2_MM_PER_UNIT = 0.254f;

inline float EEP2toMM(float v) { return v * EEP2_MM_PER_UNIT; }
inline float EEP2Y(float v) { return -v; }

// The member as an angle in degrees, reduced into (-360, 360); 0 when missing or not finite.
float EEP2Angle(const minijson::JValue& body, const char* key);

// Stroke width in points from the body's "strokeWidth" (1 unit when not above 0), at least 0.1.
float EEP2StrokeWidthPt(const minijson::JValue& body);
// Stroke width in points of w units, at least 0.1.
float EEP2StrokeWidthPtConst(float w);
// Text height in points from the body's "fontSize" (6.75 units when not above 0).
float EEP2TextHeightPt(const minijson::JValue& body);

inline constexpr const Palette& kEEP2Colors = kEasyEdaProPalette;

// --- Symbols --------------------------------------------------------------------------------------

// Draws the records of one part of a symbol document at a component's place (origin in page
// millimetres) on the canvas. name serves only the trace line.
void RenderSymbol(const Document& symbol, const std::string& partId, float rotation, float originX,
                  float originY, bool mirror, Canvas& canvas, const std::string& name);

}  // namespace sch
