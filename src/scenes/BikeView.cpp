/*
 * Adds two helpers that outlive level loads: one moves the chase camera above or below the main
 * one, the other gives buttons a click sound. Both search the world again every frame, because a
 * reload replaces the cameras and buttons they act on.
 */
#include "scenes/BikeView.h"

#include "level/camSwitcher.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/Button.h"

namespace Ostrel::Scenes {

void BikeChaseView::Update() {
  if (world().input().getKeyDown(switchKey)) shown_ = !shown_;
  // Applied every frame: a reload brings a new chase camera at the level's own depth.
  for (camSwitcher* c : world().findObjectsOfType<camSwitcher>())
    if (c->backCamera) c->backCamera->depth = shown_ ? chaseDepth : hiddenDepth;
}

BikeChaseView& AddBikeChaseView(Engine::World& world) {
  Engine::GameObject& o = world.createObject("BikeChaseView");
  world.dontDestroyOnLoad(o);
  return o.addComponent<BikeChaseView>();
}

namespace {
// Marks a button that has its click already.
class ClickHooked : public Engine::Component {
 public:
  OSTREL_CLONEABLE(ClickHooked)
};
}  // namespace

void MenuClicks::Update() {
  for (Engine::Button* b : world().findObjectsOfType<Engine::Button>(true)) {
    // The marker sits on the button's own object and so goes away with it. Without it every frame
    // would add one more listener, and a single press would play the click many times over.
    if (b->getComponent<ClickHooked>()) continue;
    b->gameObject().addComponent<ClickHooked>();
    // The listener holds its own copies, so changing source or clip later affects only buttons
    // hooked after that.
    Engine::AudioSource* s = source;
    std::shared_ptr<const Engine::AudioClip> c = clip;
    b->addListener(
        [s, c] {
          if (s) s->playOneShot(c);
        },
        "menu click");
  }
}

MenuClicks& AddMenuClicks(Engine::World& world) {
  Engine::GameObject& o = world.createObject("MenuClicks");
  world.dontDestroyOnLoad(o);
  auto& s = o.addComponent<Engine::AudioSource>();
  s.ignorePause = true;  // the pause menu clicks too
  s.setVolume(0.5f);
  auto& clicks = o.addComponent<MenuClicks>();
  clicks.source = &s;
  clicks.clip = Engine::AudioClip::click("MenuClick");
  return clicks;
}

}  // namespace Ostrel::Scenes
