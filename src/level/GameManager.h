// The level manager: one per load of the level scene. It keeps the player bicycle frozen until
// the attempt starts, and sets the level up for the build or the normal configuration.
#pragma once

#include <vector>

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
class Rigidbody;
}  // namespace Engine

class GameManager : public Engine::Component {
 public:
  // The level manager of the current load; set when it starts, cleared when it goes.
  static GameManager* instance;

  bool isBuildMode = false;
  Engine::GameObject* bot = nullptr;         // active only outside build mode
  Engine::Rigidbody* playerRb = nullptr;     // kinematic until the attempt starts
  Engine::GameObject* tyreSmoke = nullptr;   // hidden until the attempt starts
  std::vector<Engine::GameObject*> Rbounds;  // active only outside build mode

  // Shows the tyre smoke and releases the player bicycle.
  void StartGame();

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  ~GameManager() override;
};
