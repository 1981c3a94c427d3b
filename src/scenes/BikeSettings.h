// The bicycle level's scene values (configurations, pedalling, companion speeds, SDK start-up),
// read from a JSON file. Every field is optional (the defaults below) but checked when present;
// a bad one is reported with the file and the field, and nothing is applied.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Ostrel::Scenes {

// what() reads "<file>: <field>: <problem>".
struct BikeSettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BikeSettings {
  bool isBuildMode = false;               // GameManager: build-mode setup
  bool companionForBuild = false;         // keyboardControlsCompanion.isforBuild
  float pointerSensitivity = 4.0f;        // keyboardControlsCompanion.sensitivity
  float playerPedallingPower = 10.0f;     // N m
  float companionPedallingPower = 10.0f;  // N m
  float companionSpeed = 7.5f;            // m/s, the companion's navigation agent
  float jumpSpeed = 9.0f;                 // m/s, the companion's spline walker on jumps
  float roadWidth = 12.0f;                // m
  bool sdkFailInitialization = false;     // the offline SDK fails to initialise

  // A key given twice is refused, naming it.
  static BikeSettings FromJson(std::string_view text, const std::string& source);
  // Refuses a folder, a device and a file over kMaxFileBytes before reading it.
  static BikeSettings Load(const std::string& path);
  static constexpr std::uintmax_t kMaxFileBytes = 1 << 20;  // 1 MiB: the shipped file is 343 bytes
};

}  // namespace Ostrel::Scenes
