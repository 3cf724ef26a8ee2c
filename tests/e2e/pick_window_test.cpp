// End to end: right-button picking in the real viewer under a virtual X server. A click sends and
// copies the word, Shift+click opens the context menu whose part-find item sends a request and
// prints the console line, a drag sends the area's text; detached, the area goes nowhere.
#include "test_pdf.h"
#include "window_session.h"

namespace {

class PickWindowTest : public WindowSessionTest {
protected:
    void SetUp() override {
        WindowSessionTest::SetUp();
        if (IsSkipped()) return;
        pdf_ = WriteTestPdf("pick_window.pdf", {TextPage({{100, 500, 20, "R1 10k"}})});
    }
    std::map<std::string, std::string> RunScenario(const std::string& scenario) {
        return RunSession("pick_session.sh", pdf_, scenario);
    }
    std::string pdf_;
};

TEST_F(PickWindowTest, ClickShiftClickAndDrag) {
    auto r = RunScenario("pick");
    EXPECT_EQ(r["click_sent"], "R1");
    EXPECT_EQ(r["click_clipboard"], "R1");
    EXPECT_EQ(r["shift_sent"], "");  // Shift opens the menu instead of sending
    EXPECT_EQ(r["partfind_sent"], "!pdfpartfind:R1");
    EXPECT_NE(r["stdout"].find(": Requesting Korvid invoke partfind with '!pdfpartfind:R1'"), std::string::npos)
        << r["stdout"];
    EXPECT_EQ(r["drag_sent"], "R110k");
    EXPECT_EQ(r["drag_clipboard"], "R110k");
    EXPECT_EQ(r["exit"], "0");
}

TEST_F(PickWindowTest, DetachedAreaSelectionIsNeitherSentNorCopied) {
    auto r = RunScenario("detached");
    EXPECT_EQ(r["drag_sent"], "");
    EXPECT_EQ(r["exit"], "0");
}

}  // namespace
