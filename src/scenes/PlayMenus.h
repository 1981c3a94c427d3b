// What every window adds for the person playing: Esc pauses (time scale 0) with a small menu to
// resume, restart or quit, and F1 shows every key of the mode. Both are plain UI canvases the
// viewer draws; they work the same headless, so tests drive them with scripted keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Input.h"
#include "scenes/KeyLists.h"

namespace Engine {
class Button;
class GameObject;
class World;
}  // namespace Engine

namespace Ostrel::Scenes {

class PauseMenu : public Engine::Component {
 public:
  Engine::Key pauseKey = Engine::Key::Escape;
  Engine::GameObject* menu = nullptr;  // shown while paused
  std::vector<Engine::Button*> items;  // resume, restart, quit; Up/Down choose, Enter presses
  std::function<void()> onRestart;     // what restart does in this mode

  bool paused() const { return paused_; }
  void pause();
  void resume();
  void restart();
  void quit();
  int selected() const { return selected_; }

  void Update() override;
  OSTREL_CLONEABLE(PauseMenu)

 private:
  void showSelection();
  bool paused_ = false;
  float savedScale_ = 1;
  int selected_ = 0;
};

class KeyHelp : public Engine::Component {
 public:
  Engine::Key helpKey = Engine::Key::F1;
  Engine::GameObject* panel = nullptr;  // the list, hidden until asked for

  bool shown() const { return shown_; }
  void Update() override;
  OSTREL_CLONEABLE(KeyHelp)

 private:
  bool shown_ = false;
};

struct PlayMenus {
  PauseMenu* pause = nullptr;
  KeyHelp* help = nullptr;
};

// Builds both on one object ("PlayMenus"); `persistent` keeps it across scene loads (the
// bicycle level reloads itself).
PlayMenus AddPlayMenus(Engine::World& world, const std::string& title, const std::vector<KeyLine>& keys,
                       std::function<void()> onRestart, bool persistent = false);

}  // namespace Ostrel::Scenes
