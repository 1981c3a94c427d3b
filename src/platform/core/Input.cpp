#include "platform/core/Input.h"

#include <algorithm>
#include <cmath>

namespace Engine {

Input::Input() {
  addBinding({"Vertical", Key::W, Key::S, Key::UpArrow, Key::DownArrow});
  addBinding({"Horizontal", Key::D, Key::A, Key::RightArrow, Key::LeftArrow});
  // Pointer motion has no keys; the viewer sets it every frame.
  addBinding({"Mouse X", Key::None, Key::None, Key::None, Key::None, 0, 0, false});
  addBinding({"Mouse Y", Key::None, Key::None, Key::None, Key::None, 0, 0, false});
}

const Input::Axis* Input::find(std::string_view name) const {
  for (const auto& a : axes_)
    if (a.binding.name == name) return &a;
  return nullptr;
}

Input::Axis* Input::find(std::string_view name) {
  return const_cast<Axis*>(static_cast<const Input*>(this)->find(name));
}

float Input::raw(const Axis& a) const {
  if (a.overridden) return a.overrideValue;
  auto down = [&](Key k) { return k != Key::None && getKey(k); };
  float v = 0;
  // Opposite keys held together cancel to 0.
  if (down(a.binding.positive) || down(a.binding.altPositive)) v += 1;
  if (down(a.binding.negative) || down(a.binding.altNegative)) v -= 1;
  return v;
}

float Input::getAxis(std::string_view name) const {
  const Axis* a = find(name);
  if (!a) return 0.0f;
  // A value just set is visible at once, without waiting for the next frame.
  return a->overridden ? a->overrideValue : a->value;
}

float Input::getAxisRaw(std::string_view name) const {
  const Axis* a = find(name);
  return a ? raw(*a) : 0.0f;
}

void Input::setAxis(std::string_view name, float value) {
  Axis* a = find(name);
  if (!a) {
    addBinding({std::string(name), Key::None, Key::None, Key::None, Key::None, 0, 0, false});
    a = &axes_.back();
  }
  a->overridden = true;
  a->overrideValue = value;
}

void Input::clearAxis(std::string_view name) {
  // A keyed axis then carries on from the value beginFrame last stored.
  if (Axis* a = find(name)) a->overridden = false;
}

void Input::beginFrame(float dt) {
  // Edges compare with the last frame; a key let go again before this frame is a tap and
  // still counts as pressed (and held) for this one frame. Reported events add the presses and
  // releases in between (a held key let go and pressed again went up and down).
  for (size_t i = 0; i < N; ++i) {
    tap_[i] = pressed_[i] && !next_[i];
    down_[i] = (next_[i] && !held_[i]) || tap_[i] || pressEvents_[i] > 0;
    up_[i] = (!next_[i] && held_[i]) || tap_[i] || releaseEvent_[i];
    presses_[i] += std::max(pressEvents_[i], down_[i] ? 1L : 0L);
  }
  held_ = next_;
  pressed_.fill(false);
  pressEvents_.fill(0);
  releaseEvent_.fill(false);
  for (auto& a : axes_) {
    float target = raw(a);
    if (a.overridden) {
      a.value = target;
      continue;
    }
    if (target != 0) {
      if (a.binding.snap && a.value * target < 0) a.value = 0;
      a.value = std::clamp(a.value + target * a.binding.sensitivity * dt, -1.0f, 1.0f);
      if (a.binding.sensitivity <= 0) a.value = target;
    } else {
      float fall = a.binding.gravity * dt;
      a.value = std::fabs(a.value) <= fall ? 0.0f : a.value - std::copysign(fall, a.value);
    }
  }
}

}  // namespace Engine
