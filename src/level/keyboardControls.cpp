/*
 * Turns key and axis state into the fields of a controlHub. ApplyCommonKeys() holds the keys both
 * keyboard readers share; pedalling and steering are written by the companion reader for its own
 * record and by PlayerAxisInput for the player's.
 */
#include "level/keyboardControls.h"

#include "level/controlHub.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"

using Engine::Key;

void ApplyCommonKeys(const Engine::Input& in, controlHub& hub) {
  if (in.getKey(Key::F)) {
    // A fixed amount per call, not per second: full shift takes about ten calls from centre, and
    // with both keys up it snaps back to 0.
    hub.VerticalMassShift += 0.1f;
    if (hub.VerticalMassShift > 1) hub.VerticalMassShift = 1;
  }
  if (in.getKey(Key::V)) {
    hub.VerticalMassShift -= 0.1f;
    if (hub.VerticalMassShift < -1) hub.VerticalMassShift = -1;
  }
  if (!in.getKey(Key::F) && !in.getKey(Key::V)) hub.VerticalMassShift = 0;
  if (in.getKey(Key::E)) {
    hub.HorizontalMassShift += 0.1f;
    if (hub.HorizontalMassShift > 1) hub.HorizontalMassShift = 1;
  }
  if (in.getKey(Key::Q)) {
    hub.HorizontalMassShift -= 0.1f;
    if (hub.HorizontalMassShift < -1) hub.HorizontalMassShift = -1;
  }
  if (!in.getKey(Key::E) && !in.getKey(Key::Q)) hub.HorizontalMassShift = 0;
  hub.rearBrakeOn = in.getKey(Key::X);
  hub.restartBike = in.getKey(Key::R);
  hub.fullRestartBike = in.getKey(Key::RightShift);
  // Takes the press and not the held key, since reverse is a toggle.
  hub.reverse = in.getKeyDown(Key::C);
}

void keyboardControls::Update() {
  ApplyCommonKeys(world().input(), Engine::require(outsideControls, "outsideControls"));
}

void keyboardControlsCompanion::FixedUpdate() {
  controlHub& hub = Engine::require(outsideControls, "outsideControls");
  const Engine::Input& in = world().input();
  // Forward input is scaled to stay under the stronger pedalling mode; backward passes as is.
  constexpr float kForwardScale = 1.112f;
  if (!in.getKey(Key::Alpha2)) {
    if (isforBuild) {
      hub.Vertical = 0.8f;
    } else {
      hub.Vertical = in.getAxis("Vertical") / kForwardScale;
      // Undoes the scaling for backward input: 1 becomes about 0.899, under the 0.9 threshold,
      // while -1 stays -1.
      if (in.getAxis("Vertical") < 0) hub.Vertical *= kForwardScale;
    }
  }
  hub.Horizontal = isforBuild ? in.getAxis("Mouse X") * world().time().deltaTime() * sensitivity
                              : in.getAxis("Horizontal");
  // Holding this key skips the block above and asks for the stronger mode.
  if (in.getKey(Key::Alpha2)) hub.Vertical = 1;
  ApplyCommonKeys(in, hub);
}

void PlayerAxisInput::Update() {
  controlHub& hub = Engine::require(outsideControls, "outsideControls");
  hub.Vertical = world().input().getAxis("Vertical");
  hub.Horizontal = world().input().getAxis("Horizontal");
}
