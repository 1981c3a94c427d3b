// Every key of each windowed mode, in one place: the F1 list, `--help` and the README read the
// same lines. Also the gamepad buttons of each mode.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Gamepad.h"

namespace Ostrel::Scenes {

struct KeyLine {
  std::string keys;
  std::string action;
};

// The keys every window shares (help, camera, collider view, pause).
std::vector<KeyLine> ViewKeys(bool chaseCameraToggle);
std::vector<KeyLine> RideKeys();
std::vector<KeyLine> PlayKeys();
std::vector<KeyLine> RaceViewKeys();
std::vector<KeyLine> BikeKeys();

std::vector<Engine::PadBinding> RidePad();
std::vector<Engine::PadBinding> RaceViewPad();
std::vector<Engine::PadBinding> BikePad();

// The lines as an aligned text block, each line starting with `indent`.
std::string FormatKeys(const std::vector<KeyLine>& keys, const std::string& indent = "  ");

}  // namespace Ostrel::Scenes
