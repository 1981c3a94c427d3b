/*
 * Checks layout, canvas scaling and button clicks through values worked out by hand. The layout
 * test nests one rectangle in another and reads the resolved canvas rectangle, while the canvas
 * test needs no world. The button tests count or record listener calls, and the last one also
 * compares the captured log.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

using namespace Engine;

TEST(RectTransform, StretchedBarIsSizedByItsInsets) {
  World world;
  GameObject& container = world.createObject("Container");
  auto& crt = container.addComponent<RectTransform>();
  crt.place(40, 100, 200, 20);
  GameObject& bar = world.createObject("Bar", &container.transform());
  auto& rt = bar.addComponent<RectTransform>();
  rt.stretch(0, 2, 0, 3);
  // With the parent at x 40 and 200 wide, the insets give x = 40 + 100 = 140 and width = 200 - 100
  // - 55 = 45.
  rt.setLeftInset(100);
  rt.setRightInset(55);
  EXPECT_FLOAT_EQ(rt.leftInset(), 100);
  EXPECT_FLOAT_EQ(rt.rightInset(), 55);
  Rect r = rt.canvasRect({0, 0, 1280, 720});
  EXPECT_FLOAT_EQ(r.x, 140);
  EXPECT_FLOAT_EQ(r.width, 45);
  // Vertical insets stay as they were.
  EXPECT_FLOAT_EQ(r.y, 102);
  EXPECT_FLOAT_EQ(r.height, 15);
}

TEST(Canvas, KeepsItsReferenceHeightOnAnyScreen) {
  Canvas c;
  c.referenceResolution = {1280, 720};
  Rect r = c.rectForScreen(2560, 1440);
  EXPECT_FLOAT_EQ(r.width, 1280);
  EXPECT_FLOAT_EQ(r.height, 720);
  EXPECT_FLOAT_EQ(c.scaleForScreen(1440), 2);
  // A square screen 720 high has scale 1, so the width shrinks to 720 while the height stays.
  EXPECT_FLOAT_EQ(c.rectForScreen(720, 720).width, 720);
}

TEST(Button, ClickRunsListenersOnlyWhenInteractableAndActive) {
  World world;
  GameObject& go = world.createObject("Start");
  auto& b = go.addComponent<Button>();
  world.flushPending();
  int clicks = 0;
  b.addListener([&] { ++clicks; });
  b.click();
  b.interactable = false;
  b.click();
  b.interactable = true;
  // Interactability is restored first, so only the inactive object can block the third click.
  go.setActive(false);
  b.click();
  EXPECT_EQ(clicks, 1);
}

TEST(Button, AFailingListenerIsLoggedByObjectAndNameAndTheOthersStillRun) {
  World world;
  LogCapture log(world.log());
  GameObject& go = world.createObject("Continue");
  auto& b = go.addComponent<Button>();
  world.flushPending();
  std::vector<int> ran;
  b.addListener([&] { ran.push_back(1); });
  b.addListener([&] { throw ConfigError("missing reference: GameManager.instance"); }, "Menu.OnContinue");
  // Added without a name, so the log identifies it by its position counted from one: listener 3.
  b.addListener([&] { throw std::out_of_range("index 3"); });
  b.addListener([&] { ran.push_back(4); });
  EXPECT_NO_THROW(b.click());
  EXPECT_EQ(ran, (std::vector<int>{1, 4}));
  EXPECT_EQ(
      log.texts(),
      (std::vector<std::string>{
          "configuration error in Continue / Engine::Button.onClick Menu.OnContinue: missing reference: "
          "GameManager.instance",
          "configuration error in Continue / Engine::Button.onClick listener 3: index 3"}));
}
