/*
 * Holds the help text and the gamepad bindings of each mode as plain tables. The key lists are put
 * together from a mode's own lines followed by the shared view keys, and FormatKeys lays out the
 * result in two columns. The pad lines in the text are written by hand and not derived from the
 * binding tables, so a change to one needs the same change in the other.
 */
#include "scenes/KeyLists.h"

#include <algorithm>

namespace Ostrel::Scenes {

using Engine::Key;
using Engine::PadButton;

// The flag changes only the F2 line: a mode has either a chase camera switch or a cycle through
// three views.
std::vector<KeyLine> ViewKeys(bool chaseCameraToggle) {
  return {
      {"F1", "show or hide the key list"},
      {"F2", chaseCameraToggle ? "chase camera on / off" : "camera: follow / chase / trackside"},
      {"F3", "models / collider view"},
      {"Esc", "pause menu: resume, restart, quit (Up/Down and Enter, or click)"},
  };
}

namespace {
// Both lists are taken by value, so the caller's stay as they are. The mode's own keys come first
// in the help.
std::vector<KeyLine> with(std::vector<KeyLine> own, std::vector<KeyLine> shared) {
  own.insert(own.end(), shared.begin(), shared.end());
  return own;
}
}  // namespace

namespace {
// The keys of the ridden motorcycle (ride and play).
std::vector<KeyLine> riderKeys() {
  return {
      {"W / Up", "throttle"},
      {"S / Down", "rear brake"},
      {"A D / Left Right", "steer (less at speed, so a held key holds a bend)"},
      {"Left Shift", "front brake"},
      {"Space", "both brakes"},
      {"R", "back on the road where you are"},
      {"pad sticks", "left stick or triggers: throttle, rear brake, steer"},
      {"pad A B X Y", "both brakes, front brake, back on the road, camera"},
      {"pad Start Back", "pause menu, key list"},
  };
}
}  // namespace

namespace {
// The view keys of the player's HUD, whose telemetry bars come with the collider view.
std::vector<KeyLine> playViewKeys() {
  std::vector<KeyLine> view = ViewKeys(false);
  // Finds the line by its exact label. If "F3" is renamed in ViewKeys, this stops matching and the
  // plain text stays, with no error.
  for (KeyLine& k : view)
    if (k.keys == "F3") k.action = "models / collider view, with the telemetry bars";
  return view;
}
}  // namespace

std::vector<KeyLine> RideKeys() { return with(riderKeys(), playViewKeys()); }

std::vector<KeyLine> PlayKeys() {
  std::vector<KeyLine> own = riderKeys();
  // Added before the view keys are joined on, so it appears at the end of the riding keys and not
  // after the pause menu line.
  own.push_back({"Enter", "restart the race (on the results screen; or click)"});
  return with(own, playViewKeys());
}

// Nobody steers in this mode, so the rider keys are left out.
std::vector<KeyLine> RaceViewKeys() {
  return with(
      {
          {"Tab", "watch the next rider"},
          {"pad LB RB", "watch the next rider"},
          {"pad Y Start Back", "camera, pause menu, key list"},
      },
      ViewKeys(false));
}

// Passes true for the F2 text, because here the key switches the chase camera on and off.
std::vector<KeyLine> BikeKeys() {
  return with(
      {
          {"Insert", "start the attempt (as the start button does)"},
          {"W / Up", "pedal (both bicycles)"},
          {"S / Down", "back pedal"},
          {"A D / Left Right", "steer"},
          {"2", "the companion's full pedalling power"},
          {"F / V", "shift weight forward / back"},
          {"E / Q", "shift weight to one side / the other"},
          {"X", "rear brake"},
          {"R", "restart the bicycle upright"},
          {"Right Shift", "full restart at the spawn point"},
          {"C", "reverse (at a standstill)"},
          {"mouse", "steer the companion in the build configuration"},
          {"pad sticks", "left stick or triggers: pedal and steer; right stick as the mouse"},
          {"pad A B X Y", "start and full power (Insert, 2), rear brake, restart, reverse"},
          {"pad LB RB", "shift weight to one side / the other"},
          {"pad D-pad", "up / down weight forward / back, left / right chase camera"},
          {"pad Start Back", "pause menu, key list"},
      },
      ViewKeys(true));
}

// A button may stand in several pairs: A is both Space, for the brakes, and Enter, for choosing in
// a menu. The D-pad sends the arrow keys that move through the pause menu.
std::vector<Engine::PadBinding> RidePad() {
  return {
      {PadButton::A, Key::Space}, {PadButton::B, Key::LeftShift},    {PadButton::X, Key::R},
      {PadButton::Y, Key::F2},    {PadButton::Start, Key::Escape},   {PadButton::Back, Key::F1},
      {PadButton::A, Key::Enter}, {PadButton::DpadUp, Key::UpArrow}, {PadButton::DpadDown, Key::DownArrow}};
}

// Both bumpers send Tab, so either one goes on to the next rider and neither goes back.
std::vector<Engine::PadBinding> RaceViewPad() {
  return {{PadButton::LeftBumper, Key::Tab}, {PadButton::RightBumper, Key::Tab},   {PadButton::Y, Key::F2},
          {PadButton::Start, Key::Escape},   {PadButton::Back, Key::F1},           {PadButton::A, Key::Enter},
          {PadButton::DpadUp, Key::UpArrow}, {PadButton::DpadDown, Key::DownArrow}};
}

// A stands for three keys: Insert to start, 2 for the companion's full power and Enter for menus.
// Unlike in the other two tables, D-pad up and down send F and V for the weight shift, not the
// arrows. Left and right both send F2, since the chase camera is a simple toggle.
std::vector<Engine::PadBinding> BikePad() {
  return {{PadButton::A, Key::Insert},     {PadButton::A, Key::Alpha2},      {PadButton::A, Key::Enter},
          {PadButton::B, Key::X},          {PadButton::X, Key::R},           {PadButton::Y, Key::C},
          {PadButton::LeftBumper, Key::Q}, {PadButton::RightBumper, Key::E}, {PadButton::DpadUp, Key::F},
          {PadButton::DpadDown, Key::V},   {PadButton::DpadLeft, Key::F2},   {PadButton::DpadRight, Key::F2},
          {PadButton::Start, Key::Escape}, {PadButton::Back, Key::F1}};
}

std::string FormatKeys(const std::vector<KeyLine>& keys, const std::string& indent) {
  // The first pass finds the longest label, so the padding below can't go negative. With "F1" and
  // "Esc" the width is 3: "F1" is followed by three spaces and "Esc" by two, and both actions
  // start in the same column. Length is counted in bytes, so labels must stay plain ASCII to line
  // up. An empty list gives an empty string.
  size_t width = 0;
  for (const KeyLine& k : keys) width = std::max(width, k.keys.size());
  std::string out;
  for (const KeyLine& k : keys)
    out += indent + k.keys + std::string(width - k.keys.size() + 2, ' ') + k.action + "\n";
  return out;
}

}  // namespace Ostrel::Scenes
