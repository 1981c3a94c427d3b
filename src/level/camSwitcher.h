// A chase camera: each rendered frame it puts `backCamera` behind and above `cameraTarget`,
// turns with the target's heading and follows its height with some lag, copies a tenth of its
// roll, and pulls the field of view back into 50..85 and towards 60 degrees.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class Camera;
class GameObject;
class Transform;
}  // namespace Engine
class controlHub;

class camSwitcher : public Engine::Component {
 public:
  Engine::Camera* backCamera = nullptr;    // the camera driven here
  Engine::Camera* aroundCamera = nullptr;  // kept disabled
  Engine::Transform* cameraTarget = nullptr;
  Engine::GameObject* ctrlHub = nullptr;  // not read
  controlHub* outsideControls = nullptr;  // not read

  Engine::Camera* currentCamera() const { return currentCamera_; }
  float currentTargetAngle() const { return currentTargetAngle_; }

  void Start() override;
  void LateUpdate() override;
  OSTREL_CLONEABLE(camSwitcher)

 private:
  Engine::Camera* currentCamera_ = nullptr;
  float dist_ = 3;    // m behind the target, horizontally
  float height_ = 1;  // m above the target; the pitch is 10 x this in degrees
  float currentTargetAngle_ = 0;
};
