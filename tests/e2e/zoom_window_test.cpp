// End to end: the zoom keys in the real viewer under a virtual X server keep the limits 0.1 to 10
// about the window centre, and never zoom against their direction.
#include "test_pdf.h"
#include "window_session.h"

namespace {

using ZoomWindowTest = WindowSessionTest;

TEST_F(ZoomWindowTest, KeysKeepTheirLimitsAboutTheWindowCentre) {
    TestPage square;
    square.ops = "0 0 0 rg 301 391 10 10 re f";
    TestPage huge;
    huge.width = huge.height = 14400;
    huge.ops = "0 0 0 rg 0 0 7200 14400 re f";
    auto r = RunSession("zoom_session.sh", WriteTestPdf("zoom_limits.pdf", {square, huge}), "limits");
    const struct {
        const char* probe;
        const char* colour;
    } expected[] = {
        {"fitted", "000000"},
        {"wheel_max", "000000"},
        // At 30 (past the keys' limit, by the wheel): "=" keeps 30, "-" goes to 10, not to 25.
        {"limit_max_outside", "FFFFFF"},
        {"limit_max_inside", "000000"},
        // At 660/14400 (below the keys' limit, by a fit): "-" keeps it, "=" goes to 0.1, not to 0.055.
        {"small_fit_page", "000000"},
        {"small_fit_margin", "FFFFFF"},
        {"small_kept_page", "000000"},
        {"small_kept_margin", "FFFFFF"},
        {"limit_min", "000000"},
    };
    for (const auto& e : expected) EXPECT_EQ(r[e.probe], e.colour) << e.probe;
    EXPECT_EQ(r["exit"], "0");
}

}  // namespace
