// The bicycle level's view choice for a person playing: the live virtual camera stays the
// default, and a key shows the chase camera that camSwitcher drives (it sits below the main
// camera in depth, so it is drawn only while this lifts it above). Lives across level reloads.
#pragma once

#include <memory>

#include "platform/audio/AudioClip.h"
#include "platform/core/Component.h"
#include "platform/core/Input.h"

namespace Engine {
class AudioSource;
}

namespace Ostrel::Scenes {

class BikeChaseView : public Engine::Component {
 public:
  Engine::Key switchKey = Engine::Key::F2;
  float chaseDepth = 1;    // above the main camera (0)
  float hiddenDepth = -1;  // where the level puts it

  bool chaseShown() const { return shown_; }
  void Update() override;
  OSTREL_CLONEABLE(BikeChaseView)

 private:
  bool shown_ = false;
};

// A persistent object with the view choice.
BikeChaseView& AddBikeChaseView(Engine::World& world);

// A soft click for every menu button, the level's screens and the pause menu alike: buttons are
// found as they appear (each load of the level brings its own) and get a listener that plays
// the click on a source of this object, which lives across loads and ignores the pause.
class MenuClicks : public Engine::Component {
 public:
  Engine::AudioSource* source = nullptr;
  std::shared_ptr<const Engine::AudioClip> clip;

  void Update() override;
  OSTREL_CLONEABLE(MenuClicks)
};
MenuClicks& AddMenuClicks(Engine::World& world);

}  // namespace Ostrel::Scenes
