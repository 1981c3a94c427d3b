/*
 * Runs a clip-timed state machine that Update drives with the frame time. Each advance takes at
 * most one triggered transition, moves the clock, then wraps, switches or holds at a clip's end.
 * The end event goes out last, so receivers already see the resulting state and time.
 */
#include "platform/animation/Animator.h"

#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/World.h"

namespace Engine {

void Animator::addState(State s) {
  states_.push_back(std::move(s));
  if (current_ < 0) enter(0);
}

void Animator::addTransition(std::string trigger, std::string state) {
  transitions_.emplace_back(std::move(trigger), std::move(state));
}

const std::string& Animator::currentState() const {
  static const std::string none;
  return current_ < 0 ? none : states_[static_cast<size_t>(current_)].name;
}

void Animator::enter(int state) {
  current_ = state;
  time_ = 0;
}

void Animator::sendEvent(const std::string& op) {
  for (const auto& c : gameObject().components())
    if (auto* r = dynamic_cast<AnimationEventReceiver*>(c.get()); r && !c->destroyed())
      r->onAnimationEvent(op);
}

void Animator::advance(float dt) {
  for (const auto& [trigger, target] : transitions_) {
    if (!triggers_.count(trigger)) continue;
    for (size_t i = 0; i < states_.size(); ++i)
      if (states_[i].name == target) {
        triggers_.erase(trigger);
        enter(static_cast<int>(i));
        break;
      }
    break;  // one transition per step, in the order they were added
  }
  if (current_ < 0) return;
  // A state just entered by a trigger gets this whole dt too.
  time_ += dt;
  const State& s = states_[static_cast<size_t>(current_)];
  if (time_ < s.length) return;
  // Copied because a receiver calling addState could reallocate states_ during the send.
  const std::string event = s.endEvent;
  if (s.loop) {
    // Keeps the overshoot: length 0.5 and time 1.2 leave 0.2, with one event for both ends passed.
    // Zero length would give NaN.
    time_ = s.length > 0 ? std::fmod(time_, s.length) : 0;
  } else {
    time_ = s.length;
    for (size_t i = 0; i < states_.size() && !s.next.empty(); ++i)
      if (states_[i].name == s.next) {
        enter(static_cast<int>(i));
        break;
      }
  }
  if (!event.empty()) sendEvent(event);
}

void Animator::Update() { advance(world().time().deltaTime()); }

}  // namespace Engine
