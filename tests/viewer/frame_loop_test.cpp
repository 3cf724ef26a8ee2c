// The frame loop draws only while something changed: an idle window presents nothing, and input, a
// companion request or a change of view brings frames back.
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <chrono>
#include <fstream>
#include <thread>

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
        RunFramesFor(std::chrono::milliseconds(300));  // the open's fit and the settling frames
    }

    // Runs loop passes for at least the given time; returns the frames presented meanwhile.
    static uint64_t RunFramesFor(std::chrono::milliseconds span) {
        const uint64_t before = g_framesPresented;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) RunFrame();
        return g_framesPresented - before;
    }
};

TEST_F(FrameLoopTest, IdleWindowPresentsNoFrameOverASecond) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunFramesFor(std::chrono::seconds(1)), 0u);
    // The passes still wait for events rather than spin.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(FrameLoopTest, InputAViewChangeAndARequestBringFramesBack) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(win);
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    const uint64_t afterInput = RunFramesFor(std::chrono::milliseconds(200));
    EXPECT_GE(afterInput, 1u);
    EXPECT_LE(afterInput, 5u);  // a few settling frames, then quiet again

    g_offsetX += 10;
    g_pdfNeedsRender = true;
    EXPECT_GE(RunFramesFor(std::chrono::milliseconds(100)), 1u);
    EXPECT_FALSE(g_pdfNeedsRender);
    EXPECT_EQ(RunFramesFor(std::chrono::milliseconds(300)), 0u);

    // A request in the exchange file is taken at the polling cadence and drawn.
    const ScratchDir dir("frame_loop_link");
    ddiprefix = dir.path / "link.brd";
    DDI_set_prefix(&ddi, ddiprefix);
    DDI_set_mode(&ddi, DDI_MODE_VIEWER);
    std::ofstream(dir.path / "link.ddo", std::ios::binary) << "!gotopg:1";
    EXPECT_GE(RunFramesFor(std::chrono::milliseconds(200)), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "link.ddo"));
    ddiprefix.clear();
    DDI_set_prefix(&ddi, ddiprefix);
}

}  // namespace
