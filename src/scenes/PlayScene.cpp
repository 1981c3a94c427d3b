/*
 * Builds the race a person rides in and turns the referee's record into results. BuildPlayScene
 * checks the options against the road, then makes the road, the referee, the player and the riders
 * in that order, and last enters them all with the referee in grid order. From then on an
 * entrant's index is the key that standings, contact watches and the HUD share. PlayResults reads
 * the standings in placing order, and PlayJson and PlayTable both format its rows, so the two
 * agree on places and times.
 */
#include "scenes/PlayScene.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "game/GameLayers.h"
#include "platform/physics/Rigidbody.h"
#include "scenes/RaceHud.h"
#include "scenes/RaceRoadFit.h"
#include "scenes/RaceScene.h"

namespace Ostrel::Scenes {

namespace {

// Road object settings as the race builds them.
RoadObjectSettings roadSettings(const RaceSettings& settings, bool cones) {
  RoadObjectSettings rs;
  // Both sides must agree to cones: the play option can take them off the road, but cannot add
  // them where the settings have none.
  rs.spawnCones = settings.road.spawnCones && cones;
  rs.coneMass = settings.road.coneMass;
  rs.vergeWidth = settings.road.vergeWidth;
  rs.barrierHeight = settings.road.barrierHeight;
  return rs;
}

// Holds however long the lap is: a grid with room for 90 still takes 64.
constexpr int kMaxField = 64;

// The most motorcycles a grid takes on a lap this long.
int fieldLimit(const StartGrid& grid, float lapLength) {
  return std::min(kMaxField, grid.MaxSlots(lapLength));
}

}  // namespace

// Uses a default StartGrid and a fit for one rider, as BuildPlayScene does, so the number offered
// here is the one enforced there. Change both together.
int MaxPlayRiders(const RaceSettings& settings, const std::string& roadText) {
  return fieldLimit(StartGrid{}, FitRaceToRoad(roadText, settings.roadPath(), settings, 1).lapLength);
}

PlayScene BuildPlayScene(Engine::World& world, const RaceSettings& settings, const PlayOptions& o) {
  PlayScene scene;
  scene.roadFile = o.roadFile.empty() ? settings.roadPath() : o.roadFile;
  scene.roadText = Road::ReadVertexDataFile(scene.roadFile);
  // The road's own checks (it faces up, the look-ahead fits) for one rider: the grid, not the
  // ranker's spread, decides how many start.
  const RaceRoadFit fit = FitRaceToRoad(scene.roadText, scene.roadFile, settings, 1);
  // The field is checked before the slot, because the slot's default and its range are both worked
  // out from o.riders.
  const int maxRiders = fieldLimit(scene.grid, fit.lapLength);
  if (o.riders < 1 || o.riders > maxRiders)
    throw PlayOptionError(PlayOptionError::Option::Riders,
                          scene.roadFile + ": its grid takes 1 to " + std::to_string(maxRiders) +
                              " motorcycles (the grid may fill a tenth of the " +
                              std::to_string(static_cast<int>(fit.lapLength)) + " m lap), not " +
                              std::to_string(o.riders));
  // From the 1-based option to a 0-based slot. With 8 riders, 0 gives slot 7 (the last) and 3
  // gives slot 2; 9 gives 8 and -1 gives -2, which the next check refuses.
  const int playerSlot = o.gridSlot == 0 ? o.riders - 1 : o.gridSlot - 1;
  if (playerSlot < 0 || playerSlot >= o.riders)
    throw PlayOptionError(
        PlayOptionError::Option::GridSlot,
        "the grid has slots 1 to " + std::to_string(o.riders) + ", not " + std::to_string(o.gridSlot));
  // A free ride skips this check, so its lap count may be anything, 0 included.
  if (!o.freeRide && (o.laps < 1 || o.laps > kMaxPlayLaps))
    throw PlayOptionError(PlayOptionError::Option::Laps, "a race has 1 to " + std::to_string(kMaxPlayLaps) +
                                                             " laps, not " + std::to_string(o.laps));

  // The first change to the world. The option checks that throw all stand above this line, so a
  // refused option leaves the world untouched; keep new checks up there too.
  Ostrel::GameLayer::registerLayerNames(world.layers());
  world.time().setFixedDeltaTime(settings.fixedDeltaTime);
  scene.road = BuildRoadObject(world, scene.roadText, scene.roadFile, roadSettings(settings, o.cones));
  Road& road = *scene.road.road;
  road.AgentSpacing = fit.agentSpacing;
  road.Initialize();  // the grid is laid out on its frames
  // The start line's frame. The referee gets it as its line, and the frame in each grid slot is an
  // offset from it.
  const int line = road.InitAgentOffset;

  Engine::GameObject& refObj = world.createObject("RaceReferee");
  RaceReferee& referee = refObj.addComponent<RaceReferee>();
  referee.road = &road;
  referee.lineFrame = line;
  // Zero laps is also how PlayHud tells a free ride from a race, and a countdown from 0 keeps its
  // GO! text away. The time limit is left at the referee's default.
  if (o.freeRide) {
    referee.laps = 0;
    referee.countdownFrom = 0;
  } else {
    referee.laps = o.laps;
    // One limit for the whole race, not for each lap: 600 s over 3 laps ends it at 1800 s.
    referee.timeLimit = o.secondsPerLapLimit * o.laps;
  }
  scene.referee = &referee;

  // The player first, so its paint and shirt are the first of the palette.
  const MotorcycleParts parts = BuildMotorcycleBody(world, settings.motorcycle, "You", 0);
  PlayerMotorcycle& player = parts.root->addComponent<PlayerMotorcycle>();
  player.behaviour.behaviourName = "Player";
  // No policy drives this one: it has nothing to observe, and its three actions come from its own
  // heuristic.
  player.behaviour.observationSize = 0;
  player.behaviour.continuousActions = 3;
  player.behaviour.behaviourType = Engine::Agents::BehaviourType::HeuristicOnly;
  // A person rides it: the keys act at every step.
  player.behaviour.decisionPeriod = 1;
  player.road = &road;
  // The same width that roadSettings gave the road, so the player's idea of the barrier matches
  // what was built.
  player.barrierDistance = settings.road.vergeWidth;
  {
    // The player is put on its slot here, while the riders are handed theirs as startSlot. The
    // 0.25 of lift goes along the frame's own up, so it also clears a banked surface.
    const GridSlot s = scene.grid.Slot(road, line, playerSlot);
    const Frame& f = road.GetFrame(line + s.frame);
    parts.root->transform().setPositionAndRotation(f.Position() + f.Up() * 0.25f + f.Right() * s.lateral,
                                                   f.Rotation());
  }
  scene.player = &player;

  RaceSceneOptions ro;
  ro.riders = o.riders - 1;
  std::vector<int> slotOf;  // entrant slot per rider
  // k walks the grid slots and made numbers the riders, leaving out the player's slot. With 4
  // motorcycles and the player in slot 1, slots 0, 2 and 3 become Rider 1, 2 and 3. scene.riders
  // thus stays in grid order, which the entrant loop below relies on.
  for (int k = 0, made = 0; k < o.riders; ++k) {
    if (k == playerSlot) continue;
    MotorcycleAgent& a = BuildMotorcycle(world, settings, road, "Rider " + std::to_string(++made), ro);
    const GridSlot s = scene.grid.Slot(road, line, k);
    a.startSlot = MotorcycleAgent::StartSlot{s.frame, s.lateral};
    a.rejoinAfterIdle = true;
    scene.riders.push_back(&a);
  }
  std::vector<const MotorcycleAgentBasic*> field(scene.riders.begin(), scene.riders.end());
  field.push_back(&player);
  SeeOneAnother(scene.riders, field);

  // Entrants in grid order, so a dead heat goes to the one that started ahead.
  for (int k = 0, rider = 0; k < o.riders; ++k) {
    RaceReferee::Entrant e;
    if (k == playerSlot) {
      e.name = "You";
      e.body = &player.transform();
      e.rb = parts.rb;
      e.player = true;
      PlayerMotorcycle* p = &player;
      // Both callbacks hold a plain pointer, so the motorcycle must outlive the referee's use of
      // them. A rider counts ended episodes instead of placements, as the end of an episode is
      // what puts it back on the road.
      e.placements = [p] { return p->placements(); };
      scene.playerEntrant = referee.AddEntrant(e);
    } else {
      // rider moves on only for slots that are not the player's, so it stays in step with
      // scene.riders while k runs over the whole grid.
      MotorcycleAgent* a = scene.riders[static_cast<size_t>(rider++)];
      e.name = a->gameObject().name();
      e.body = &a->transform();
      e.rb = a->getComponent<Engine::Rigidbody>();
      e.placements = [a] { return a->tally().endCount(); };
      referee.AddEntrant(e);
    }
  }
  // Runs once all entrants are in, so each watch can carry its motorcycle's index in the referee's
  // list.
  for (size_t i = 0; i < referee.entrants().size(); ++i) {
    auto& watch = referee.entrants()[i].body->gameObject().addComponent<RaceContactWatch>();
    watch.referee = &referee;
    watch.entrant = static_cast<int>(i);
  }
  return scene;
}

// Nothing is rebuilt, so entrant indices and the pointers held by the HUD stay valid. The referee
// restarts last, with the motorcycles already sent back.
void RestartPlay(PlayScene& scene) {
  scene.player->BackToStart();
  for (MotorcycleAgent* a : scene.riders) a->ResetAgent(true);
  scene.referee->Restart();
}

std::vector<PlayResult> PlayResults(const RaceReferee& referee) {
  std::vector<PlayResult> rows;
  const std::vector<int> order = referee.Order();
  // Order() lists entrant indices, best first, and the position in that list is the place: {2, 0,
  // 1} puts entrant 2 first.
  for (size_t k = 0; k < order.size(); ++k) {
    const int i = order[k];
    const RaceReferee::Standing& s = referee.standing(i);
    PlayResult r;
    r.place = static_cast<int>(k) + 1;
    r.rider = referee.entrants()[static_cast<size_t>(i)].name;
    r.player = referee.entrants()[static_cast<size_t>(i)].player;
    r.finished = s.finished;
    r.laps = s.laps;
    // An unfinished rider gets -1 whatever its standing holds; the JSON turns that into null.
    r.totalTime = s.finished ? s.finishTime : -1;
    r.bestLap = s.bestLap;
    r.hitFromBehind = s.hitFromBehind;
    rows.push_back(r);
  }
  return rows;
}

namespace {

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }
// Negative stands for no time and becomes null, while 0 is a real time and stays a number.
nlohmann::ordered_json timeOrNull(double t) {
  return t < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(round3(t));
}

const char* typeName(RaceReferee::EventType t) {
  switch (t) {
    case RaceReferee::EventType::Countdown:
      return "countdown";
    case RaceReferee::EventType::Go:
      return "go";
    case RaceReferee::EventType::Lap:
      return "lap";
    case RaceReferee::EventType::Finish:
      return "finish";
    case RaceReferee::EventType::End:
      return "end";
  }
  return "?";
}

}  // namespace

std::string PlayJson(const RaceReferee& referee) {
  std::vector<RaceReferee::Event> events = referee.events();
  // Sorts by the time as it will be printed. Finishes at 60.0004 and 60.0001 both print as 60, so
  // place decides between them, and events equal in both keep the referee's order. Rounding first
  // also keeps the comparison consistent, which a tolerance would not.
  std::stable_sort(events.begin(), events.end(),
                   [](const RaceReferee::Event& a, const RaceReferee::Event& b) {
                     const double ta = round3(a.time), tb = round3(b.time);
                     return ta != tb ? ta < tb : a.place < b.place;
                   });
  // The ordered kind writes keys in the order they are set, so moving an assignment below changes
  // the output's bytes.
  nlohmann::ordered_json j;
  j["events"] = nlohmann::ordered_json::array();
  for (const RaceReferee::Event& e : events) {
    nlohmann::ordered_json o;
    o["time"] = round3(e.time);
    o["type"] = typeName(e.type);
    // A negative entrant marks an event of the race as a whole, which gets no rider key.
    if (e.entrant >= 0) o["rider"] = referee.entrants()[static_cast<size_t>(e.entrant)].name;
    if (e.type == RaceReferee::EventType::Countdown) o["count"] = e.count;
    if (e.type == RaceReferee::EventType::Lap) {
      o["lap"] = e.lap;
      o["lapTime"] = round3(e.lapTime);
    }
    if (e.type == RaceReferee::EventType::Finish) o["place"] = e.place;
    j["events"].push_back(o);
  }
  j["results"] = nlohmann::ordered_json::array();
  for (const PlayResult& r : PlayResults(referee)) {
    nlohmann::ordered_json o;
    o["place"] = r.place;
    o["rider"] = r.rider;
    o["player"] = r.player;
    o["finished"] = r.finished;
    o["laps"] = r.laps;
    o["totalTime"] = timeOrNull(r.totalTime);
    o["bestLap"] = timeOrNull(r.bestLap);
    o["hitFromBehind"] = r.hitFromBehind;
    j["results"].push_back(o);
  }
  return j.dump(2);
}

std::string PlayTable(const RaceReferee& referee) {
  std::ostringstream s;
  const std::vector<PlayResult> rows = PlayResults(referee);
  // Stays negative when there are no rows or the leader has not finished, and then no gap is
  // worked out for anyone.
  const double winner = rows.empty() ? -1 : rows.front().totalTime;
  char line[200];
  std::snprintf(line, sizeof line, "%-5s  %-12s %4s  %9s  %9s  %9s\n", "place", "rider", "laps", "time",
                "best lap", "gap");
  s << line;
  for (const PlayResult& r : rows) {
    std::string gap;
    if (r.place == 1)
      gap = "";
    else if (r.finished && winner >= 0)
      gap = "+" + FormatLapTime(r.totalTime - winner);
    else
      gap = "not finished";
    // Widths here must match the header's above. They pad short names but do not cut long ones;
    // snprintf cuts the whole line at the buffer's size.
    std::snprintf(line, sizeof line, "%5d  %-12s %4d  %9s  %9s  %9s%s\n", r.place, r.rider.c_str(), r.laps,
                  r.finished ? FormatLapTime(r.totalTime).c_str() : "-", FormatLapTime(r.bestLap).c_str(),
                  gap.c_str(), r.player ? "   <- you" : "");
    s << line;
  }
  return s.str();
}

}  // namespace Ostrel::Scenes
