// The race a person rides in: the player's motorcycle (keyboard or pad) in a field of riders
// driven by a policy, on a grid two abreast behind the start line, refereed over N laps. There
// is no ranker, so the riders do not compete: no field resets and no rank penalties; a rider
// whose episode ends is put back on the road at its tracked frame (also after stalling). The
// player is no learning rider and keeps the forgiving rules of PlayerMotorcycle.
#pragma once

#include <string>
#include <vector>

#include "platform/core/World.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/play/PlayerMotorcycle.h"
#include "race/play/RaceReferee.h"
#include "race/track/RoadObject.h"
#include "race/track/StartGrid.h"
#include "scenes/RaceSettings.h"

namespace Ostrel::Scenes {

struct PlayOptions {
  int riders = 8;  // motorcycles, the player's included
  int laps = 3;
  int gridSlot = 0;      // the player's slot, 1-based; 0: the last (the back row)
  std::string roadFile;  // empty: the settings' road
  bool cones = true;
  // A free ride: no countdown, laps counted and timed but never finished (`laps` is not used).
  bool freeRide = false;
  // The race ends anyway after this long per lap, so a field that cannot finish still gets
  // results (placed by distance).
  double secondsPerLapLimit = 600;
};

constexpr int kMaxPlayLaps = 100;

// An option of the race that does not fit the road or the field; `option` names it.
struct PlayOptionError : SettingsError {
  enum class Option { Riders, GridSlot, Laps };
  PlayOptionError(Option o, const std::string& what) : SettingsError(what), option(o) {}
  Option option;
};

struct PlayScene {
  RoadObject road;
  std::string roadFile;
  std::string roadText;  // the vertex data, for the records' road key
  RaceReferee* referee = nullptr;
  PlayerMotorcycle* player = nullptr;
  int playerEntrant = 0;
  std::vector<MotorcycleAgent*> riders;
  StartGrid grid;
};

// The most motorcycles the grid of the road in `roadText` takes.
int MaxPlayRiders(const RaceSettings& settings, const std::string& roadText);

// Checks the road as the race does (RoadDataError, SettingsError; nothing built) and builds the
// scene. A field larger than the road's grid, a grid slot outside the field or a lap count out
// of range (but for a free ride) is a PlayOptionError saying the range.
PlayScene BuildPlayScene(Engine::World& world, const RaceSettings& settings, const PlayOptions& options);

// The field back on its grid and the referee back at the countdown.
void RestartPlay(PlayScene& scene);

// --- results ---
struct PlayResult {
  int place = 0;
  std::string rider;
  bool player = false;
  bool finished = false;
  int laps = 0;
  double totalTime = -1;  // s; negative: not finished
  double bestLap = -1;    // s; negative: none
  int hitFromBehind = 0;
};
std::vector<PlayResult> PlayResults(const RaceReferee& referee);
// {"events": [...], "results": [...]}: simulated figures only, so a seed gives the same bytes.
std::string PlayJson(const RaceReferee& referee);
// The results as a table for the terminal.
std::string PlayTable(const RaceReferee& referee);

}  // namespace Ostrel::Scenes
