// The drawing kit the readers and the writer share, internal to the schematic library: text
// metrics (lines, estimated box), angles, the placement transform, number reading and the
// symbol budget. A rule every reader needs lives here once.
#pragma once

#include <string_view>
#include <vector>

#include "sch.h"

namespace sch {

constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = kPi / 180.0f;

// --- Texts -------------------------------------------------------------------------------------

// Distance from one baseline to the next in a text of several lines, in font sizes.
constexpr float kLinePitch = 1.5f;

// The lines of a text: split at "\n", "\r\n" or a lone "\r"; an empty text is one empty line.
std::vector<std::string_view> TextLines(std::string_view text);

// Estimated advance of one line in font sizes (ems): Helvetica's widths with a tenth to spare, a
// multi-byte UTF-8 character counted as one full em.
float LineWidthEm(std::string_view line);

// The four corners of the estimated box of a text of that size in points, relative to its anchor
// (the first line's baseline start), turned by rotationDeg counter-clockwise with y up. All lines
// count, the later ones below the first along the rotation.
std::vector<Point> TextBoxCorners(std::string_view text, float size, float rotationDeg);

}  // namespace sch
