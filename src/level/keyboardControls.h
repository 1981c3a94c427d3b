// The readers that fill a controlHub from the keyboard and the named axes: the player's once
// per rendered frame (weight shift, brake, restart, reverse), the companion's once per fixed
// step (pedalling and steering too; in the build configuration it pedals on its own and steers
// with the pointer).
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
class Input;
}  // namespace Engine
class controlHub;

class keyboardControls : public Engine::Component {
 public:
  Engine::GameObject* ctrlHub = nullptr;  // carries the record; the code goes through outsideControls
  controlHub* outsideControls = nullptr;
  bool isforBuild = false;  // not read by the player reader
  float sensitivity = 0;    // not read by the player reader
  void Update() override;
  OSTREL_CLONEABLE(keyboardControls)
};

class keyboardControlsCompanion : public Engine::Component {
 public:
  Engine::GameObject* ctrlHub = nullptr;
  controlHub* outsideControls = nullptr;
  bool isforBuild = false;
  float sensitivity = 0;
  void FixedUpdate() override;
  OSTREL_CLONEABLE(keyboardControlsCompanion)
};

// Pedalling and steering of the player bicycle from the "Vertical" and "Horizontal" axes,
// once per rendered frame (the player reader leaves both to another writer).
class PlayerAxisInput : public Engine::Component {
 public:
  controlHub* outsideControls = nullptr;
  void Update() override;
  OSTREL_CLONEABLE(PlayerAxisInput)
};

// The key table both readers apply, in order, at each run.
void ApplyCommonKeys(const Engine::Input& input, controlHub& hub);
