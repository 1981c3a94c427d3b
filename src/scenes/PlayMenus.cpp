/*
 * Builds a screen overlay with a pause menu and a key list, and runs both from key presses.
 * AddPlayMenus puts the two controlling components on the root object and hands them pointers to
 * the child panels they show and hide, so hiding a panel does not touch its controller. Pausing
 * works by setting the world's time scale to 0 and putting the earlier scale back on resume.
 * Button clicks and the Enter key meet in the same button listeners, which call back into
 * PauseMenu.
 */
#include "scenes/PlayMenus.h"

#include <algorithm>

#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace Ostrel::Scenes {

using Engine::Key;

namespace {
const Engine::Color kItem{0.2f, 0.2f, 0.25f, 0.9f};
const Engine::Color kChosen{0.35f, 0.4f, 0.6f, 0.95f};

// Both anchors sit at the parent's centre, so the offsets are plain distances from it and dy moves
// the box up. For 340 x 50 with dy 110 the box runs from -170 to 170 across and from 85 to 135
// upwards.
Engine::RectTransform& centred(Engine::GameObject& o, float width, float height, float dy = 0) {
  auto& r = o.addComponent<Engine::RectTransform>();
  r.anchorMin = r.anchorMax = {0.5f, 0.5f};
  r.offsetMin = {-width / 2, dy - height / 2};
  r.offsetMax = {width / 2, dy + height / 2};
  return r;
}

Engine::Text& label(Engine::World& world, Engine::Transform& parent, const std::string& text, float size) {
  Engine::GameObject& o = world.createObject("Label", &parent);
  o.addComponent<Engine::RectTransform>().stretch();
  auto& t = o.addComponent<Engine::Text>();
  t.setText(text);
  t.fontSize = size;
  t.alignment = Engine::TextAnchor::MiddleCenter;
  return t;
}
}  // namespace

// The early return protects savedScale_: a second call while paused would save the 0 set here, and
// resume() would then leave the game frozen.
void PauseMenu::pause() {
  if (paused_) return;
  paused_ = true;
  savedScale_ = world().time().timeScale();
  world().time().setTimeScale(0);
  selected_ = 0;
  showSelection();
  if (menu) menu->setActive(true);
}

void PauseMenu::resume() {
  if (!paused_) return;
  paused_ = false;
  world().time().setTimeScale(savedScale_);
  if (menu) menu->setActive(false);
}

// Resumes first, so that onRestart runs with the time scale restored and the menu hidden. This
// matters when the menus persist across a scene reload, since paused_ and the scale would
// otherwise carry over.
void PauseMenu::restart() {
  resume();
  if (onRestart) onRestart();
}

void PauseMenu::quit() { world().requestQuit(); }

void PauseMenu::showSelection() {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]) items[i]->normalColor = static_cast<int>(i) == selected_ ? kChosen : kItem;
}

void PauseMenu::Update() {
  Engine::Input& in = world().input();
  // Returning after the toggle keeps an arrow or Enter pressed in the same frame from acting on a
  // menu that has just opened or closed.
  if (in.getKeyDown(pauseKey)) {
    paused_ ? resume() : pause();
    return;
  }
  if (!paused_ || items.empty()) return;
  const int n = static_cast<int>(items.size());
  // Adding n before the remainder keeps the index from going negative: with three items, up from 0
  // gives (0 + 3 - 1) % 3 = 2.
  if (in.getKeyDown(Key::UpArrow)) selected_ = (selected_ + n - 1) % n;
  if (in.getKeyDown(Key::DownArrow)) selected_ = (selected_ + 1) % n;
  showSelection();
  if (in.getKeyDown(Key::Enter) && items[static_cast<size_t>(selected_)])
    items[static_cast<size_t>(selected_)]->click();
}

void KeyHelp::Update() {
  if (!world().input().getKeyDown(helpKey)) return;
  shown_ = !shown_;
  if (panel) panel->setActive(shown_);
}

PlayMenus AddPlayMenus(Engine::World& world, const std::string& title, const std::vector<KeyLine>& keys,
                       std::function<void()> onRestart, bool persistent) {
  Engine::GameObject& root = world.createObject("PlayMenus");
  if (persistent) world.dontDestroyOnLoad(root);
  auto& canvas = root.addComponent<Engine::Canvas>();
  canvas.sortingOrder = 100;  // over every other screen
  PlayMenus out;

  // F1: the key list in a dark box in the middle of the screen.
  {
    const float line = 24, width = 1060;
    // The two extra lines are the title and the blank line after it, and the extra 24 covers the
    // 12-unit insets above and below the text. Ten keys give 12 * 24 + 24 = 312.
    const float height = static_cast<float>(keys.size() + 2) * line + 24;
    Engine::GameObject& panel = world.createObject("KeyList", &root.transform());
    centred(panel, width, height);
    panel.addComponent<Engine::Image>().color = {0, 0, 0, 0.78f};
    Engine::GameObject& textObj = world.createObject("Keys", &panel.transform());
    textObj.addComponent<Engine::RectTransform>().stretch(24, 12, 24, 12);
    auto& text = textObj.addComponent<Engine::Text>();
    text.fontSize = 18;
    text.lineSpacing = line / 18;
    std::string all = title + " keys (F1 hides this list)\n";
    for (const KeyLine& k : keys) all += "\n" + k.keys + "  \xe2\x80\x94  " + k.action;
    text.setText(all);
    panel.setActive(false);
    auto& help = root.addComponent<KeyHelp>();
    help.panel = &panel;
    out.help = &help;
  }

  // Esc: the pause menu.
  {
    Engine::GameObject& menu = world.createObject("PauseMenu", &root.transform());
    centred(menu, 360, 300);
    menu.addComponent<Engine::Image>().color = {0, 0, 0, 0.7f};
    Engine::GameObject& heading = world.createObject("Paused", &menu.transform());
    centred(heading, 340, 50, 110);
    label(world, heading.transform(), "PAUSED", 32);
    auto& pauseMenu = root.addComponent<PauseMenu>();
    pauseMenu.menu = &menu;
    pauseMenu.onRestart = std::move(onRestart);
    PauseMenu* pm = &pauseMenu;
    const struct {
      const char* name;
      std::function<void()> act;
    } entries[] = {{"Resume", [pm] { pm->resume(); }}, {"Restart", [pm] { pm->restart(); }}, {"Quit", [pm] {
                                                                                                pm->quit();
                                                                                              }}};
    // Item centres fall at 40, -30 and -100. At 54 units high they stand 16 apart, and the last
    // one ends at -127, inside the menu's lower edge at -150. The order of the entries is also the
    // order of items, so the index 0 that pause() selects is Resume.
    float dy = 40;
    for (const auto& e : entries) {
      Engine::GameObject& item = world.createObject(e.name, &menu.transform());
      centred(item, 260, 54, dy);
      auto& b = item.addComponent<Engine::Button>();
      b.addListener(e.act, std::string("PauseMenu.") + e.name);
      label(world, item.transform(), e.name, 26);
      pauseMenu.items.push_back(&b);
      dy -= 70;
    }
    menu.setActive(false);
    out.pause = &pauseMenu;
  }
  return out;
}

}  // namespace Ostrel::Scenes
