// An animation state machine: named states, each a clip of some length that loops or moves on
// to a next state when it ends; named triggers that switch state from anywhere and stay set
// until a transition uses them or they are reset. At the end of a clip its event (a named
// operation) is sent to every AnimationEventReceiver on the animator's object. A disabled
// animator holds its state and time.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"

namespace Engine {

class AnimationEventReceiver {
 public:
  virtual ~AnimationEventReceiver() = default;
  // True when the receiver has an operation of that name (and ran it).
  virtual bool onAnimationEvent(std::string_view operation) = 0;
};

class Animator : public Component {
 public:
  struct State {
    std::string name;
    float length = 1;  // s
    bool loop = true;
    std::string endEvent;  // operation called when the clip ends; empty: none
    std::string next;      // state after a non-looping clip; empty: stay at its end
  };
  void addState(State s);
  // From any state: when `trigger` is set, go to `state` and use the trigger up.
  void addTransition(std::string trigger, std::string state);
  // The first state added is the entry state.
  const std::string& currentState() const;
  float stateTime() const { return time_; }

  void setTrigger(std::string_view name) { triggers_.insert(std::string(name)); }
  void resetTrigger(std::string_view name) { triggers_.erase(std::string(name)); }
  bool isTriggerSet(std::string_view name) const { return triggers_.count(std::string(name)) > 0; }
  // Advances by `dt` seconds (Update does this with the frame time).
  void advance(float dt);

  void Update() override;
  OSTREL_CLONEABLE(Animator)

 private:
  void enter(int state);
  void sendEvent(const std::string& op);
  std::vector<State> states_;
  std::vector<std::pair<std::string, std::string>> transitions_;
  std::set<std::string, std::less<>> triggers_;
  int current_ = -1;
  float time_ = 0;
};

}  // namespace Engine
