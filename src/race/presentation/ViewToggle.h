// Switches a scene between its detailed and its simple look. It acts when the scene's settings
// are validated (a scene builder calls OnValidate after setting them); the running game keeps
// whichever objects the scene was saved with.
#pragma once

#include <vector>

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
}

namespace Ostrel {

class ViewToggle : public Engine::Component {
 public:
  std::vector<Engine::GameObject*> detail;  // active when pretty
  std::vector<Engine::GameObject*> simple;  // active when not pretty
  bool pretty = false;

  void OnValidate();
  OSTREL_CLONEABLE(ViewToggle)
};

}  // namespace Ostrel
