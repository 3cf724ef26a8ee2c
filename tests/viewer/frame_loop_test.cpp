// The frame loop draws only while something changed: an idle window presents nothing, and input, a
// companion request or a change of view brings frames back.
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <chrono>
#include <fstream>

#include "ddi.h"
#include "viewer_fixture.h"

namespace {

class FrameLoopTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        OpenTestWindow();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplSDL2_InitForSDLRenderer(win);
        ImGui_ImplSDLRenderer_Init(ren);
    }

    void SetUp() override {
        ResetViewer();
        LoadPDF(WriteTestPdf("frame_loop.pdf", {TextPage({{100, 700, 12, "idle"}})}));
        SettleFrames();  // the open's fit and the settling frames
    }

    // Runs loop passes; returns the frames presented meanwhile. A pass waits for an event at most a
    // frame's time, so counting passes, not time, keeps a loaded machine from changing the result.
    static uint64_t RunPasses(int passes) {
        const uint64_t before = g_framesPresented;
        for (int i = 0; i < passes; ++i) RunFrame();
        return g_framesPresented - before;
    }

    // Runs passes until ten in a row present nothing; fails after a thousand.
    static void SettleFrames() {
        int quiet = 0;
        for (int pass = 0; pass < 1000 && quiet < 10; ++pass) quiet = RunPasses(1) == 0 ? quiet + 1 : 0;
        ASSERT_EQ(quiet, 10) << "the window still presents frames after a thousand loop passes";
    }
};

// A second's worth of idle passes (each waits up to 16 ms for an event).
constexpr int kIdlePasses = 60;

TEST_F(FrameLoopTest, IdleWindowPresentsNoFrameOverASecond) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunPasses(kIdlePasses), 0u);
    // The passes still wait for events rather than spin: a floor a busy machine can only exceed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kIdlePasses * std::chrono::milliseconds(15));
}

TEST_F(FrameLoopTest, InputAViewChangeAndARequestBringFramesBack) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(win);
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    const uint64_t afterInput = RunPasses(12);
    EXPECT_GE(afterInput, 1u);
    EXPECT_LE(afterInput, 5u);  // a few settling frames, then quiet again

    g_offsetX += 10;
    g_pdfNeedsRender = true;
    EXPECT_GE(RunPasses(6), 1u);
    EXPECT_FALSE(g_pdfNeedsRender);
    EXPECT_EQ(RunPasses(20), 0u);

    // A request in the exchange file is taken at the next pass and drawn.
    const ScratchDir dir("frame_loop_link");
    ddiprefix = dir.path / "link.brd";
    DDI_set_prefix(&ddi, ddiprefix);
    DDI_set_mode(&ddi, DDI_MODE_VIEWER);
    std::ofstream(dir.path / "link.ddo", std::ios::binary) << "!gotopg:1";
    EXPECT_GE(RunPasses(6), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "link.ddo"));
    ddiprefix.clear();
    DDI_set_prefix(&ddi, ddiprefix);
}

}  // namespace
