/*
 * Builds the menu screens in code under one canvas object, then wires them to the components that
 * run them. Small helpers make the nodes, labels, buttons and full-screen panels. The screens come
 * first because the manager, the countdown and the screen order keep plain pointers to them. Only
 * the main menu is left active, so it is what shows at the start.
 */
#include "scenes/BootScene.h"

#include "analytics/SdkManager.h"
#include "game/GameLayers.h"
#include "level/RestartCountdown.h"
#include "level/ScreenOrder.h"
#include "level/Ui_Manager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace Ostrel::Scenes {

using Engine::Color;
using Engine::GameObject;

namespace {

// The RectTransform goes on here because label, button and screen fetch it straight afterwards and
// use it without a null check.
GameObject& uiNode(Engine::World& w, const char* name, Engine::Transform& parent) {
  GameObject& o = w.createObject(name, &parent);
  o.addComponent<Engine::RectTransform>();
  return o;
}

// Positions are the lower left corner, with y counting upwards: a screen's title at 440 stands
// above its subtitle at 390. The numbers assume a layout 1280 units wide, as in 240 + 800 + 240.
Engine::Text& label(Engine::World& w, Engine::Transform& parent, const char* name, const char* text,
                    float size, float x, float y, float width, float height) {
  GameObject& o = uiNode(w, name, parent);
  o.getComponent<Engine::RectTransform>()->place(x, y, width, height);
  auto& t = o.addComponent<Engine::Text>();
  t.setText(text);
  t.fontSize = size;
  t.alignment = Engine::TextAnchor::MiddleCenter;
  return t;
}

// x is fixed so that the button is centred: 520 + 240 + 520 = 1280. The label is its child at 0, 0
// with the same size, so the text sits in the middle of the button.
Engine::Button& button(Engine::World& w, Engine::Transform& parent, const char* name, const char* text,
                       float y) {
  GameObject& o = uiNode(w, name, parent);
  o.getComponent<Engine::RectTransform>()->place(520, y, 240, 72);
  auto& b = o.addComponent<Engine::Button>();
  b.normalColor = {0.95f, 0.55f, 0.1f, 0.95f};
  b.highlightedColor = {1.0f, 0.7f, 0.25f, 1.0f};
  label(w, o.transform(), "Label", text, 34, 0, 0, 240, 72);
  return b;
}

// A full-screen screen: a tinted backdrop, a title and a line under it.
GameObject& screen(Engine::World& w, Engine::Transform& canvas, const char* name, const char* title,
                   const char* subtitle, Color tint) {
  GameObject& o = uiNode(w, name, canvas);
  o.getComponent<Engine::RectTransform>()->stretch();
  o.addComponent<Engine::CanvasGroup>();
  o.addComponent<Engine::Image>().color = tint;
  label(w, o.transform(), "Title", title, 72, 240, 440, 800, 110);
  label(w, o.transform(), "Subtitle", subtitle, 28, 240, 390, 800, 50);
  return o;
}

}  // namespace

void BuildBootScene(Engine::World& world) {
  Ostrel::GameLayer::registerLayerNames(world.layers());
  GameObject& ui = world.createObject("Ui_Manager");
  ui.addComponent<Engine::Canvas>().sortingOrder = 10;
  // Each screen is a child of this object, so hiding one leaves the manager and its other
  // components active.
  Engine::Transform& canvas = ui.transform();

  GameObject& mainMenu = screen(world, canvas, "MainMenu", "OSTREL BIKE",
                                "Ride the course with your companion", {0.05f, 0.08f, 0.12f, 0.55f});
  Engine::Button& start = button(world, mainMenu.transform(), "StartButton", "START", 250);
  label(world, mainMenu.transform(), "Hint", "W/S pedal, A/D steer, X brake - Insert starts too", 22, 240,
        190, 800, 40);

  GameObject& cont = screen(world, canvas, "ContinueUi", "LEVEL COMPLETE",
                            "Your companion made it to the finish", {0.05f, 0.25f, 0.1f, 0.5f});
  Engine::Button& contBtn = button(world, cont.transform(), "ContinueButton", "CONTINUE", 250);
  // The player's own result beside the companion's arrival; the level's finish zone writes it.
  label(world, cont.transform(), "Result", "", 26, 240, 328, 800, 60);
  cont.setActive(false);

  GameObject& failed = screen(world, canvas, "FailedUi", "FAILED", "A bicycle fell off the course",
                              {0.3f, 0.04f, 0.04f, 0.5f});
  // Has the same object name as the button on the continue screen, so a search by name alone can't
  // tell the two apart.
  Engine::Button& contBtn2 = button(world, failed.transform(), "ContinueButton", "CONTINUE", 250);
  failed.setActive(false);

  // Between a continue press and the next attempt: a faint backdrop, the level shows through.
  GameObject& countdown = uiNode(world, "Countdown", canvas);
  countdown.getComponent<Engine::RectTransform>()->stretch();
  countdown.addComponent<Engine::CanvasGroup>();
  countdown.addComponent<Engine::Image>().color = {0.05f, 0.08f, 0.12f, 0.3f};
  label(world, countdown.transform(), "Hint", "Next attempt in", 30, 240, 560, 800, 50);
  // The digits fill 410 to 560, directly under the hint line that begins at 560.
  Engine::Text& count = label(world, countdown.transform(), "Count", "", 140, 240, 410, 800, 150);
  count.color = {1.0f, 0.7f, 0.25f, 1.0f};
  countdown.setActive(false);

  auto& manager = ui.addComponent<Ui_Manager>();
  manager.mainMenuObj = &mainMenu;
  manager.ContinueUi = &cont;
  manager.FailedUi = &failed;
  // Takes the start button and the continue screen's button. The failed screen's button is handed
  // over separately through continueButton_, so both continue buttons reach the manager.
  manager.setSceneButtons(&start, &contBtn);
  manager.continueButton_ = &contBtn2;
  auto& counter = ui.addComponent<RestartCountdown>();
  // The counter gets the whole screen as well as the text inside it, and the screen has been
  // inactive since it was built.
  counter.screen = &countdown;
  counter.count = &count;
  // After the countdown, so a screen it brings up is in front in the same frame.
  ui.addComponent<ScreenOrder>().screens = {&mainMenu, &cont, &failed, &countdown};

  world.createObject("SdkManager").addComponent<SdkManager>();
}

}  // namespace Ostrel::Scenes
