// A gamepad as the game sees it: the state of one pad in the standard layout (the window reads
// it through its platform's mapping database), and how it drives the named axes and keys. The
// left stick and the triggers drive "Vertical" and "Horizontal", the right stick "Mouse X";
// buttons hold keys as a table of each mode says.
#pragma once

#include <array>
#include <vector>

#include "platform/core/Input.h"

namespace Engine {

// The standard layout's buttons, in the order of the common mapping database.
enum class PadButton : int {
  A,
  B,
  X,
  Y,
  LeftBumper,
  RightBumper,
  Back,
  Start,
  Guide,
  LeftThumb,
  RightThumb,
  DpadUp,
  DpadRight,
  DpadDown,
  DpadLeft,
  Count
};

// Axes in the same database order: sticks in [-1, 1] (y down), triggers from -1 (released) to 1.
enum class PadAxis : int { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };

struct PadState {
  std::array<float, static_cast<size_t>(PadAxis::Count)> axes{};
  std::array<bool, static_cast<size_t>(PadButton::Count)> buttons{};
  PadState() { axes[4] = axes[5] = -1; }  // triggers at rest
  float axis(PadAxis a) const { return axes[static_cast<size_t>(a)]; }
  bool button(PadButton b) const { return buttons[static_cast<size_t>(b)]; }
};

struct PadBinding {
  PadButton button;
  Key key;
};

// The axes a pad asks for this frame; an axis is "none" (the keys decide) while the pad rests.
struct PadAxes {
  bool vertical = false, horizontal = false;
  float verticalValue = 0, horizontalValue = 0;
  float mouseX = 0;  // added to the pointer's motion, in the same per-frame units
};

// Stick travel under this is rest: worn sticks do not sit at exactly 0.
inline constexpr float kPadDeadZone = 0.15f;
// "Mouse X" per frame at full right-stick deflection (the pointer gives pixels x 0.1).
inline constexpr float kPadMouseX = 2.0f;

// Forward is up on the left stick (its y grows downwards) plus the right trigger, minus the
// left trigger; steering is the left stick's x.
PadAxes padAxes(const PadState& pad);
// True when a button bound to `key` is down.
bool padHolds(const PadState& pad, const std::vector<PadBinding>& bindings, Key key);

}  // namespace Engine
