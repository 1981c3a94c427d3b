/*
 * Turns one pad state into axis values and looks up whether a bound button holds a key. Nothing is
 * kept between calls.
 */
#include "platform/core/Gamepad.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {
// Rest inside the dead zone, then the remaining travel stretched back to the full range.
float live(float v) {
  const float m = std::fabs(v);
  if (m <= kPadDeadZone) return 0;
  // Starts from 0 at the edge of the zone instead of jumping: 0.575 gives (0.575 - 0.15) / 0.85 =
  // 0.5, and copysign restores the direction.
  return std::copysign(std::min((m - kPadDeadZone) / (1 - kPadDeadZone), 1.0f), v);
}
float trigger(float v) { return std::clamp((v + 1) * 0.5f, 0.0f, 1.0f); }
}  // namespace

PadAxes padAxes(const PadState& pad) {
  PadAxes a;
  const float stickY = -live(pad.axis(PadAxis::LeftY));
  const float triggers =
      live(trigger(pad.axis(PadAxis::RightTrigger))) - live(trigger(pad.axis(PadAxis::LeftTrigger)));
  // Stick and right trigger both at full would add up to 2.
  const float v = std::clamp(stickY + triggers, -1.0f, 1.0f);
  a.vertical = v != 0;
  a.verticalValue = v;
  const float h = live(pad.axis(PadAxis::LeftX));
  a.horizontal = h != 0;
  a.horizontalValue = h;
  a.mouseX = live(pad.axis(PadAxis::RightX)) * kPadMouseX;
  return a;
}

bool padHolds(const PadState& pad, const std::vector<PadBinding>& bindings, Key key) {
  for (const PadBinding& b : bindings)
    if (b.key == key && pad.button(b.button)) return true;
  return false;
}

}  // namespace Engine
