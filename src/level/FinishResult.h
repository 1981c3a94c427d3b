// The player's own result at the finish. The companion's arrival alone completes the level; this
// keeps beside it the player's time to the finish line (from the release of the player bicycle
// at the start of the attempt), or that the player has not reached it, and who arrived first,
// and writes them into a text of the continue screen. It sits on the finish zone, one per load
// of the level, and changes nothing in the flow.
#pragma once

#include <string>

#include "platform/core/Component.h"

namespace Engine {
class Rigidbody;
class Text;
}  // namespace Engine

class FinishResult : public Engine::Component {
 public:
  Engine::Rigidbody* playerRb = nullptr;  // the clock starts when it is first released
  Engine::Text* resultText = nullptr;     // none: the result is only kept

  // Game seconds from the start of the attempt to the first entry; negative: not (yet) there.
  double playerTime() const { return time(playerAt_); }
  double companionTime() const { return time(companionAt_); }
  // The result as the continue screen shows it, two lines.
  std::string text() const;

  void Start() override;
  void FixedUpdate() override;
  void OnTriggerEnter(Engine::Collider& other) override;
  OSTREL_CLONEABLE(FinishResult)

 private:
  double time(double at) const { return at >= 0 && startedAt_ >= 0 ? at - startedAt_ : -1.0; }
  void show();
  bool frozenSeen_ = false;
  double startedAt_ = -1, playerAt_ = -1, companionAt_ = -1;
};
