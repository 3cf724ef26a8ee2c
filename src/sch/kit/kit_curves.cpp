// Curve samplers of the drawing kit: arcs, ellipses and the arc through three points, all on the
// drawing model's point type.
#include <algorithm>
#include <cmath>

#include "kit/kit.h"

namespace sch {

std::vector<Point> SampleArc(float cx, float cy, float r, float a0, float sweep, int n) {
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float a = a0 + sweep * static_cast<float>(i) / static_cast<float>(n);
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return points;
}

std::vector<Point> SampleEllipse(float cx, float cy, float rx, float ry, int n) {
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(n) * (2 * kPi);
        points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return points;
}

std::vector<Point> SampleArcThrough(Point start, Point mid, Point end, int minSteps, float maxStepRad,
                                    bool counterClockwise) {
    constexpr double kTurn = 6.283185307179586;
    // In doubles: coordinates near the float limit still find their circle.
    const double x1 = start.x, y1 = start.y, x2 = mid.x, y2 = mid.y, x3 = end.x, y3 = end.y;
    const double d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    if (!(std::fabs(d) >= 1e-9)) return {start, end};
    const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
    const double cx = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
    const double cy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
    const double r = std::hypot(x1 - cx, y1 - cy);
    double a0 = std::atan2(y1 - cy, x1 - cx);
    double a1 = std::atan2(y3 - cy, x3 - cx);
    double am = std::atan2(y2 - cy, x2 - cx);
    // atan2 answers within one turn, so a single raise brings each into [a0, a0 + turn).
    if (a1 < a0) a1 += kTurn;
    if (am < a0) am += kTurn;
    if (am > a1) a1 -= kTurn;  // mid lies the other way round: the angle decreases
    double sweep = a1 - a0;
    if (counterClockwise && sweep < 0) {
        a0 = a1;
        sweep = -sweep;
    }
    if (!std::isfinite(sweep) || !std::isfinite(r)) return {start, end};
    const double wanted = std::fabs(sweep) / static_cast<double>(maxStepRad);
    const int n = std::max({1, minSteps, wanted < 1e6 ? static_cast<int>(wanted) : 1000000});
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = a0 + sweep * i / n;
        points.push_back({static_cast<float>(cx + r * std::cos(t)), static_cast<float>(cy + r * std::sin(t))});
    }
    return points;
}

}  // namespace sch
