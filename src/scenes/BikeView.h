// The bicycle level's view choice for a person playing: the live virtual camera stays the
// default, and a key shows the chase camera that camSwitcher drives (it sits below the main
// camera in depth, so it is drawn only while this lifts it above). Lives across level reloads.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Input.h"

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

}  // namespace Ostrel::Scenes
