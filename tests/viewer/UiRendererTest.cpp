// The UI drawn through ImGui without a window (its draw lists are built on the CPU): what the
// bicycle level's screens put on screen and which button a click reaches.
#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>

#include "level/Ui_Manager.h"
#include "platform/core/World.h"
#include "scenes/BicycleLevelScene.h"
#include "viewer/UiRenderer.h"

namespace {

struct HeadlessGui {
  HeadlessGui() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1280, 720};
    io.DeltaTime = 0.02f;
    font = io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ui = std::make_unique<Engine::UiRenderer>(font);
  }
  ~HeadlessGui() { ImGui::DestroyContext(); }
  // One UI frame with the pointer at (x, y), its button down or up; the vertices drawn.
  int frame(Engine::World& w, float x = -1, float y = -1, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {x, y};
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ui->draw(w, 1280, 720);
    ImGui::Render();
    int vertices = 0;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; i < d->CmdListsCount; ++i) vertices += d->CmdLists[i]->VtxBuffer.Size;
    return vertices;
  }
  void click(Engine::World& w, float x, float y) {
    frame(w, x, y, false);
    frame(w, x, y, true);
    frame(w, x, y, false);
  }
  ImFont* font = nullptr;
  std::unique_ptr<Engine::UiRenderer> ui;
};

TEST(UiRenderer, OnlyTheNewestScreenIsDrawnAndTakesTheClick) {
  HeadlessGui gui;
  Engine::World w;
  Ostrel::Scenes::RegisterBikeScenes(w, {});
  for (int i = 0; i < 5; ++i) w.frame(0.02f);
  // Started with Insert, the main menu stays up; the failed screen comes up over it.
  w.input().setKey(Engine::Key::Insert, true);
  w.frame(0.02f);
  w.input().setKey(Engine::Key::Insert, false);
  Ui_Manager& menus = *Ui_Manager::instance;
  menus.ShowFailedMainu();
  w.frame(0.02f);
  ASSERT_TRUE(menus.mainMenuObj->activeSelf());
  const int drawn = gui.frame(w);
  menus.mainMenuObj->setActive(false);
  const int failedAlone = gui.frame(w);
  menus.mainMenuObj->setActive(true);
  EXPECT_EQ(drawn, failedAlone) << "the main menu under the failed screen is not drawn";

  // START and CONTINUE sit at the same place: the click reaches the failed screen's button.
  gui.click(w, 640, 434);
  EXPECT_FALSE(menus.FailedUi->activeSelf()) << "CONTINUE took the click";
  EXPECT_TRUE(menus.mainMenuObj->activeSelf()) << "START did not";
}

}  // namespace
