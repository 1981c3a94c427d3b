// The motorcycle race: the shipped road (with cones unless switched off), an active
// AgentRanker and N riders, each a motorcycle with body, wheels, stabiliser points and a
// MotorcycleAgent, all tuned from a RaceSettings file, and the watch of their race craft. Used by `ostrel race`, the tests and the
// benchmark, and by the viewer's race and ride commands.
//
// Layers: motorcycles 8 (bodies and wheel mounts; bump stops 26), cones 9, road 10, ground 11,
// barriers 12. The riders' sphere casts see 9 and 12 only, so a rider never sees its own body.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <string>
#include <vector>

#include "platform/agents/Agent.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/AgentRanker.h"
#include "race/agents/ArcadePhysics.h"
#include "race/agents/Autopilot.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/agents/RaceCraft.h"
#include "race/track/RoadObject.h"
#include "race/track/StartGrid.h"
#include "scenes/RaceSettings.h"

namespace Ostrel::Scenes {

struct RaceSceneOptions {
  int riders = 8;
  // Road vertex data file; empty: the settings' road.
  std::string roadFile;
  bool cones = true;
  std::string behaviourName = "Rider";
  Engine::Agents::BehaviourType behaviourType = Engine::Agents::BehaviourType::Default;
  // Watch how the riders race one another (RaceCraft) for the summary; it never changes the race.
  bool raceCraft = true;
  // Start the field two abreast on a StartGrid behind the start line, rider k in slot k, and put
  // it back there at every field reset; off, single file AgentSpacing frames apart.
  bool startGrid = false;
};

struct RaceScene {
  RoadObject road;
  std::string roadFile;  // the vertex data file the road was built from
  AgentRanker* ranker = nullptr;
  std::vector<MotorcycleAgent*> riders;
  RaceCraft* craft = nullptr;  // none unless RaceSceneOptions::raceCraft; entrants in rider order
  float lapLength = 0;         // m, along the centre line (known once the road is built)
};

// Sets the world's fixed step, loads the road and checks what the race depends on in it
// (FitRaceToRoad, and CheckStartGrid with startGrid: RoadDataError or SettingsError, nothing
// built), and makes the ranker and the riders, starting AgentSpacing frames apart or closer when
// the field needs it, or on the start grid. Creation hooks run at the next frame (or flushPending).
RaceScene BuildRaceScene(Engine::World& world, const RaceSettings& settings,
                         const RaceSceneOptions& options = {});

// A motorcycle without an agent: root (Rigidbody, ArcadePhysics), "Body", "Frame" and "Rider"
// (render only), "COM", "Stabilizer<i>", and the "WheelF"/"WheelR" mounts with their visual
// nodes. `colour` picks the paint from the riders' palette.
struct MotorcycleParts {
  Engine::GameObject* root = nullptr;
  Engine::Rigidbody* rb = nullptr;
  ArcadePhysics* physics = nullptr;
  VexaWheel::VexaWheelComponent* front = nullptr;
  VexaWheel::VexaWheelComponent* rear = nullptr;
};
MotorcycleParts BuildMotorcycleBody(Engine::World& world, const MotorcycleSettings& settings,
                                    const std::string& name, int colour = 0);

// One motorcycle with its agent on `road`; `name` names its root object.
MotorcycleAgent& BuildMotorcycle(Engine::World& world, const RaceSettings& settings, Road& road,
                                 const std::string& name, const RaceSceneOptions& options = {});

// Every rider of the sight layout sees the motorcycles of `field` (itself among them is
// skipped); a rider of the standard layout sees none.
void SeeOneAnother(const std::vector<MotorcycleAgent*>& riders,
                   const std::vector<const MotorcycleAgentBasic*>& field);

// The autopilot tuned for these settings (it must know the look-ahead offsets and the layout).
Autopilot MakeAutopilot(const RaceSettings& settings);

// A SettingsError naming `roadFile` when a start grid on its lap of `lapLength` m does not take
// `riders` motorcycles.
void CheckStartGrid(const StartGrid& grid, const std::string& roadFile, float lapLength, int riders);

// Length of the road's centre line (m); 0 before the road is built.
float LapLength(const Road& road);

// --- the race summary ---
struct RiderReport {
  std::string name;
  int rank = 0;             // the ranker's rank: 0 = furthest behind
  int laps = 0;             // whole laps of distance
  double distance = 0;      // m along the road while riding
  double meanSpeed = 0;     // m/s over action steps
  double offRoadShare = 0;  // of decisions
  int collisions = 0;
  double collisionPenalty = 0;
  std::array<int, static_cast<size_t>(MotorcycleAgent::EndCause::Count)> ends{};
  long decisions = 0;
  RaceCraft::Figures craft;  // with RaceReport::raceCraft
};

struct RaceReport {
  std::string policy;
  std::string road;  // the road's vertex data file
  uint64_t seed = 0;
  int riders = 0;
  bool cones = true;
  double simulatedSeconds = 0;
  long steps = 0;
  long riderDecisions = 0;
  int fieldResets = 0;
  double lapLength = 0;
  int agentSpacing = 0;      // frames between start frames
  bool raceCraft = false;    // the race was watched for race craft: the figures below and per rider
  RaceCraft::Figures craft;  // the race's: contacts once per pair
  std::vector<RiderReport> table;
};

const char* EndCauseName(MotorcycleAgent::EndCause cause);
RaceReport SummarizeRace(const Engine::World& world, const RaceScene& scene);
// The report as one JSON text (deterministic: no wall-clock figures).
std::string RaceReportJson(const RaceReport& report);
// Race-craft figures as the report's JSON writes them: passes, riderContacts, hitFromBehind,
// sideBySide (a share).
nlohmann::ordered_json RaceCraftJson(const RaceCraft::Figures& figures);
// The race-craft columns of the summary tables: their header, and one row of figures.
std::string RaceCraftColumnsHeader();
std::string RaceCraftColumns(const RaceCraft::Figures& figures);
// The report as a readable table.
std::string RaceReportTable(const RaceReport& report);

}  // namespace Ostrel::Scenes
