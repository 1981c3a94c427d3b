// The HUD of one rider: bars for its throttle, steering, both brakes, speed, heading and
// deviation from the centre line, and a label column that carries the speed in km/h.
#pragma once

#include <string>

#include "platform/core/Component.h"

namespace Engine {
class Text;
}

namespace Ostrel {

class MotorcycleAgent;
class ArcadePhysics;
class IVehicleInfo;
class UIBar;

class UIPanel : public Engine::Component {
 public:
  MotorcycleAgent* agent = nullptr;  // set in the scene, or the first active agent at start
  Engine::Text* text = nullptr;      // the label column
  ArcadePhysics* physics = nullptr;  // the agent's body, found at start
  // A tracking record shown in place of the agent's, for a motorcycle that is no racing agent
  // (the player's); with it set, `physics` must be set too and no agent is looked for.
  const IVehicleInfo* info = nullptr;
  UIBar* throttle = nullptr;
  UIBar* steering = nullptr;
  UIBar* rearBrake = nullptr;
  UIBar* frontBrake = nullptr;
  UIBar* speed = nullptr;
  UIBar* angle = nullptr;
  UIBar* deviation = nullptr;

  // The label column for a speed of v m/s (already capped).
  static std::string Labels(float v);
  // v × 3.6 rounded to the nearest integer, halves to the even neighbour.
  static int Kph(float v);

  void Awake() override;
  void Update() override;
  OSTREL_CLONEABLE(UIPanel)
};

}  // namespace Ostrel
