// The race scene's tuning: everything the riders, the road and the ranker leave to the scene
// (motorcycle body and wheels, stabiliser points, lean curve, look-ahead, decision period, road
// and cone options, ranker intervals). Read from a JSON file; every field is checked on load and
// a bad one is reported with the file and the field's path, so nothing is half-applied.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "race/agents/ObservationLayout.h"

namespace Ostrel::Scenes {

// A settings file that cannot be used. what() reads "<file>: <field>: <problem>".
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One wheel: the mount's place on the body and the wheel component's tuning.
struct WheelSettings {
  Engine::Vector3 mount;           // local position of the mount (top of the suspension), m
  float wheelRadius = 0.33f;       // m
  float wheelMass = 12.0f;         // kg
  float suspensionLength = 0.35f;  // m
  float spring = 30000.0f;         // N/m
  float damper = 3000.0f;          // N s/m
  float maxMotorTorque = 0.0f;     // N m at full throttle
  float rpmLimit = 1500.0f;        // rpm
  float maxBrakeTorque = 800.0f;   // N m at full brake
  float maxSteerAngle = 0.0f;      // degrees at full lock
  float throttleResponse = 2.0f;   // 1/s
  float steeringResponse = 2.0f;   // 1/s
  float brakeResponse = 2.0f;      // 1/s
  float forwardFrictionCoefficient = 1.0f;
  float sideFrictionCoefficient = 1.0f;
  float surfaceFrictionCoefficient = 1.0f;
  std::string sweepType = "RAY";  // RAY, SPHERE or CAPSULE
};

struct MotorcycleSettings {
  float mass = 220.0f;                         // kg, motorcycle and rider
  Engine::Vector3 bodySize{0.4f, 0.7f, 1.6f};  // body box, m
  Engine::Vector3 bodyCenter{0, 0.75f, 0};     // its centre in the root's space, m
  Engine::Vector3 com{0, 0.6f, 0};             // COM marker in the root's space, m
  float drag = 0.0f;
  float angularDrag = 0.05f;
  float stabilize = 1.0f;                          // common gain of the arcade corrections
  std::vector<Engine::Vector3> stabilizers;        // points in the root's space, m
  std::vector<std::pair<float, float>> speedTilt;  // (speed m/s, lean gain) keys
  WheelSettings front, rear;
};

struct AgentSettings {
  std::vector<int> lookAhead{5, 12, 25, 45};  // frames ahead
  // "observationLayout" ("standard" or "sight"). Unset, a race takes its policy's layout, and the
  // standard one without a policy file; set, a policy of the other layout is refused.
  std::optional<ObservationLayout> observationLayout;
  ObservationLayout layout() const { return observationLayout.value_or(ObservationLayout::Standard); }
  int decisionPeriod = 5;                   // physics steps per decision
  bool takeActionsBetweenDecisions = true;  // repeat the last action between decisions
  int maxStep = 0;                          // framework steps per episode; 0 = no limit
  float speedRewardFactor = 0.005f;
  float offRoadPenaltyFactor = 0.1f;
  float collisionPenalty = 0.5f;
  float endEpisodePenalty = 1.0f;
};

struct RankerSettings {
  float loseRankPenalty = 1.0f;
  int updateRankInterval = 10;
  int forceResetInterval = -1;
  int checkSpacingInterval = 60;
  float maxSpacingDegrees = 30.0f;
};

struct RoadSettings {
  std::string file = "roads/default_road.json";  // relative to the settings file's folder
  int AgentSpacing = 10;  // frames between start frames at most (closer for a large field)
  bool spawnCones = true;
  float coneMass = 2.0f;     // kg
  float vergeWidth = 22.0f;  // m
  float barrierHeight = 0.8f;
};

struct RaceSettings {
  float fixedDeltaTime = 0.02f;  // s
  RoadSettings road;
  MotorcycleSettings motorcycle;
  AgentSettings agent;
  RankerSettings ranker;
  // The file these settings came from, and the road file resolved against its folder.
  std::string source = "built-in settings";
  std::string roadPath() const;
  // The layout of a policy (or checkpoint) file becomes these settings' one; when they ask for
  // the other, a SettingsError names both files (`policy` names that one: "policy file 'x'")
  // and both layouts.
  void TakeLayoutOf(ObservationLayout policyLayout, const std::string& policy);

  // Throws SettingsError naming `source` and the field.
  // A key given twice in one object is refused, naming it.
  static RaceSettings FromJson(std::string_view text, const std::string& source);
  // Refuses a folder, a device and a file over kMaxFileBytes before reading it.
  static RaceSettings Load(const std::string& path);
  static constexpr std::uintmax_t kMaxFileBytes = 1 << 20;  // 1 MiB: the shipped file is 2 KB
};

// race_settings.json in the data folder (Engine::Assets: --assets, OSTREL_ASSETS, installed or
// build-tree layout). Throws Engine::Assets::AssetError when there is none.
std::string DefaultRaceSettingsPath();

}  // namespace Ostrel::Scenes
