// The camera chooser of a level load: makes the player's or the companion's follow camera live.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class VirtualCamera;
}

class CameraController : public Engine::Component {
 public:
  // The chooser of the current load; set when it starts, cleared when it goes.
  static CameraController* instance;

  Engine::VirtualCamera* playerFollowCam = nullptr;
  Engine::VirtualCamera* companionFollowCam = nullptr;

  void EnablePlayerCam();
  void EnableCompanionCam();

  void Start() override;
  void OnDestroy() override;
  ~CameraController() override;
};
