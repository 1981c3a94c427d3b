/*
 * Builds the scene of a race from its settings and sums up how the race went. BuildRaceScene reads
 * and checks the road first, then makes the road, the ranker, the riders and, if asked for, the
 * race-craft meter. A rider is an agent that BuildMotorcycle puts on the body, physics and wheels
 * from BuildMotorcycleBody, which can also be built without an agent. The order of scene.riders
 * ties things together: start slots, race-craft entrants and report rows are matched by index.
 * SummarizeRace copies the riders' tallies into a RaceReport, and the JSON and table writers work
 * from that report alone, without the world.
 */
#include "scenes/RaceScene.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "game/GameLayers.h"
#include "platform/agents/Academy.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "race/agents/ArcadePhysics.h"
#include "scenes/RaceRoadFit.h"
#include "scenes/WheelFields.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel::Scenes {

using Engine::Color;
using Engine::GameObject;
using Engine::Quaternion;
using Engine::Vector3;
using VexaWheel::VexaWheelComponent;

namespace {

// Returns the renderer by reference so that callers can go on to set what has no parameter here,
// such as the rotation of the tyre or the model of the rider's legs.
Engine::MeshRenderer& render(GameObject& obj, Engine::Primitive p, const Vector3& size, const Color& c,
                             const Vector3& offset = {}) {
  auto& r = obj.addComponent<Engine::MeshRenderer>();
  r.primitive = p;
  r.size = size;
  r.color = c;
  r.offset = offset;
  return r;
}

// A part of the motorcycle model on its own object; the primitive stands in without the model.
Engine::MeshRenderer& modelPart(GameObject& obj, const char* node, Engine::Primitive p, const Vector3& size,
                                const Color& c, const Vector3& offset = {}) {
  auto& r = render(obj, p, size, c, offset);
  r.model = "motorcycle";
  r.modelNode = node;
  return r;
}

// Piecewise-linear curve through the keys (tangents from the neighbouring segments).
Engine::AnimationCurve linearCurve(const std::vector<std::pair<float, float>>& keys) {
  // Each key's tangents are the slopes to its neighbours, so the curve runs straight between keys.
  // For (0, 0), (10, 5), (20, 5) the middle key gets 0.5 in and 0 out. The first key's in tangent
  // and the last key's out tangent stay 0. Neighbouring keys need different times, since the slope
  // divides by their difference.
  std::vector<Engine::Keyframe> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    Engine::Keyframe k{keys[i].first, keys[i].second, 0, 0};
    if (i > 0) k.inTangent = (keys[i].second - keys[i - 1].second) / (keys[i].first - keys[i - 1].first);
    if (i + 1 < keys.size())
      k.outTangent = (keys[i + 1].second - keys[i].second) / (keys[i + 1].first - keys[i].first);
    out.push_back(k);
  }
  return Engine::AnimationCurve(std::move(out));
}

// The match is exact and case-sensitive; any other text, the empty one included, gives a ray.
VexaWheel::VexaWheelSweepType sweepOf(const std::string& s) {
  if (s == "SPHERE") return VexaWheel::VexaWheelSweepType::SPHERE;
  if (s == "CAPSULE") return VexaWheel::VexaWheelSweepType::CAPSULE;
  return VexaWheel::VexaWheelSweepType::RAY;
}

// The objects nest as mount, steering pivot, wheel, tyre mesh, so steering turns all that hangs
// below the pivot while the mount keeps its place on the motorcycle. The caller's rigidbody is
// stored by address and has to outlive the wheel.
VexaWheelComponent& buildWheel(Engine::World& world, GameObject& root, Engine::Rigidbody& rb,
                               const char* name, const WheelSettings& w) {
  GameObject& mount = world.createObject(name, &root.transform());
  mount.setLayer(Ostrel::GameLayer::Motorcycle);
  mount.transform().setLocalPosition(w.mount);
  // Visual nodes: the steering pivot at the mount, the wheel at its centre (moved and spun by
  // the wheel component), and the tyre drawn across the axle.
  GameObject& steer = world.createObject(std::string("Steer") + name, &mount.transform());
  GameObject& wheel = world.createObject(std::string("Tyre") + name, &steer.transform());
  // Puts the wheel centre one suspension length below the mount, the pose it has before the wheel
  // component first moves it.
  wheel.transform().setLocalPosition({0, -w.suspensionLength, 0});
  GameObject& tyre = world.createObject(std::string("TyreMesh") + name, &wheel.transform());
  // The width and depth are the diameter: a radius of 0.3 gives 0.6 x 0.16 x 0.6.
  modelPart(tyre, "Wheel", Engine::Primitive::Cylinder, {2 * w.wheelRadius, 0.16f, 2 * w.wheelRadius},
            {0.08f, 0.08f, 0.08f, 1})
      .rotation = Quaternion::euler(0, 0, 90);  // the cylinder across the axle
  // The fork turns with the steering pivot (the rear mount has none to show).
  if (w.maxSteerAngle > 0)
    modelPart(steer, "Fork", Engine::Primitive::Cylinder, {0.05f, 0.8f, 0.05f}, {0.7f, 0.7f, 0.72f, 1},
              {0, 0.2f, -0.05f});

  auto& c = mount.addComponent<VexaWheelComponent>();
  c.rigidBody = &rb;
  c.steeringTransform = &steer.transform();
  // Suspension and wheel share one transform, so travel and spin both act on the node that carries
  // the tyre mesh.
  c.suspensionTransform = &wheel.transform();
  c.wheelTransform = &wheel.transform();
  // Each table entry pairs a member of the component with a member of the settings, so a wheel
  // setting reaches the component only if kWheelFields lists it. The sweep type is text in the
  // settings and is converted separately below.
  for (const WheelField& f : kWheelFields) c.*f.component = w.*f.settings;
  c.sweepType = sweepOf(w.sweepType);
  return c;
}

// Colours repeat after eight riders: index 8 gets the red of index 0. The divisor has to match the
// palette's length, and the index must not be negative.
Color riderColour(int i) {
  static const Color palette[] = {{0.85f, 0.1f, 0.1f, 1},  {0.1f, 0.35f, 0.9f, 1}, {0.1f, 0.7f, 0.2f, 1},
                                  {0.95f, 0.75f, 0.1f, 1}, {0.6f, 0.2f, 0.8f, 1},  {0.95f, 0.45f, 0.1f, 1},
                                  {0.1f, 0.75f, 0.8f, 1},  {0.9f, 0.9f, 0.9f, 1}};
  return palette[i % 8];
}

}  // namespace

// The lap is the sum of the frames' lengths along z. Extents are half sizes, hence the factor 2: a
// frame with an extent of 0.5 adds 1 m. The sum is kept in double so that adding many short frames
// loses little precision, and a road with no frames gives 0.
float LapLength(const Road& road) {
  double sum = 0;
  for (int i = 0; i < road.frameCount(); ++i) sum += 2.0 * road.GetFrame(i).Bounds().extents.z;
  return static_cast<float>(sum);
}

// The autopilot gets the riders' own look-ahead, and is told by how many values their observation
// layout exceeds the plain one for the same number of look-ahead offsets. Both sizes must use the
// same L, or the difference would also count look-ahead values.
Autopilot MakeAutopilot(const RaceSettings& settings) {
  Autopilot a;
  a.lookAhead = settings.agent.lookAhead;
  const int L = static_cast<int>(a.lookAhead.size());
  a.extraObservations =
      MotorcycleAgent::ObservationSize(L, settings.agent.layout()) - MotorcycleAgent::ObservationSize(L);
  return a;
}

// Builds all that a motorcycle is without an agent. The root carries the rigidbody and the
// physics; the collider, visuals, centre of mass, stabilizers and wheels are children placed in
// the root's local space. The returned pointers refer to components that belong to the world's
// objects. `colour` is an index for riderColour.
MotorcycleParts BuildMotorcycleBody(Engine::World& world, const MotorcycleSettings& m,
                                    const std::string& name, int colour) {
  GameObject& root = world.createObject(name);
  root.setLayer(Ostrel::GameLayer::Motorcycle);
  auto& rb = root.addComponent<Engine::Rigidbody>();
  rb.setMass(m.mass);
  rb.setDrag(m.drag);
  rb.setAngularDrag(m.angularDrag);

  GameObject& body = world.createObject("Body", &root.transform());
  body.setLayer(Ostrel::GameLayer::Motorcycle);
  body.transform().setLocalPosition(m.bodyCenter);
  // The collider sits on its own child at bodyCenter, so the root's origin need not be the middle
  // of the box.
  body.addComponent<Engine::BoxCollider>().setSize(m.bodySize);
  // What is seen: the motorcycle model's frame around the root (the body box without it), and
  // the rider's legs on the seat, at the hips.
  GameObject& frame = world.createObject("Frame", &root.transform());
  modelPart(frame, "Frame", Engine::Primitive::Box, m.bodySize, riderColour(colour), m.bodyCenter);
  GameObject& rider = world.createObject("Rider", &root.transform());
  // The hips go 0.05 above the top of the body box: with a box 0.6 high that is 0.3 + 0.05 = 0.35
  // above its centre.
  rider.transform().setLocalPosition(m.bodyCenter + Vector3(0, m.bodySize.y * 0.5f + 0.05f, -0.22f));
  auto& legs =
      render(rider, Engine::Primitive::Capsule, {0.38f, 0.9f, 0.38f}, {0.15f, 0.15f, 0.18f, 1}, {0, 0.3f, 0});
  legs.model = "rider";
  legs.modelNode = "Legs";

  // The centre of mass is handed to the physics as a transform, so it needs an object of its own
  // under the root.
  GameObject& com = world.createObject("COM", &root.transform());
  com.transform().setLocalPosition(m.com);

  auto& physics = root.addComponent<ArcadePhysics>();
  physics.COM = &com.transform();
  physics.stabilize = m.stabilize;
  physics.speedTilt = linearCurve(m.speedTilt);
  for (size_t i = 0; i < m.stabilizers.size(); ++i) {
    GameObject& p = world.createObject("Stabilizer" + std::to_string(i), &root.transform());
    p.transform().setLocalPosition(m.stabilizers[i]);
    physics.stabilizers.push_back(&p.transform());
  }
  // The wheels need the root and its rigidbody to exist already; the physics keeps pointers to
  // both, and the returned parts repeat them.
  physics.WheelF = &buildWheel(world, root, rb, "WheelF", m.front);
  physics.WheelR = &buildWheel(world, root, rb, "WheelR", m.rear);
  return {&root, &rb, &physics, physics.WheelF, physics.WheelR};
}

MotorcycleAgent& BuildMotorcycle(Engine::World& world, const RaceSettings& settings, Road& road,
                                 const std::string& name, const RaceSceneOptions& options) {
  // The number of agents already in the world serves as the colour index. It has to be taken
  // before this rider's agent is added, so that the first rider gets 0 and the second 1.
  const int index = static_cast<int>(world.findObjectsOfType<MotorcycleAgent>(true).size());
  GameObject& root = *BuildMotorcycleBody(world, settings.motorcycle, name, index).root;
  auto& agent = root.addComponent<MotorcycleAgent>();
  const AgentSettings& a = settings.agent;
  agent.behaviour.behaviourName = options.behaviourName;
  // The size is computed from the same look-ahead list and layout that the agent is given below.
  // Change one without the other and the declared size no longer matches what the agent is set to
  // observe.
  agent.behaviour.observationSize =
      MotorcycleAgent::ObservationSize(static_cast<int>(a.lookAhead.size()), a.layout());
  agent.behaviour.continuousActions = 3;
  agent.behaviour.behaviourType = options.behaviourType;
  agent.behaviour.decisionPeriod = a.decisionPeriod;
  agent.behaviour.takeActionsBetweenDecisions = a.takeActionsBetweenDecisions;
  agent.behaviour.maxStep = a.maxStep;
  agent.lookAhead = a.lookAhead;
  agent.observationLayout = a.layout();
  // The agent keeps a pointer to the road, so the road must outlive the riders.
  agent.road = &road;
  agent.speedRewardFactor = a.speedRewardFactor;
  agent.offRoadPenaltyFactor = a.offRoadPenaltyFactor;
  agent.collisionPenalty = a.collisionPenalty;
  agent.endEpisodePenalty = a.endEpisodePenalty;
  return agent;
}

// Only riders whose layout is Sight are given the field; the others keep their rivals as they
// were. The list is passed on unfiltered, so when riders and field are the same motorcycles, as in
// BuildRaceScene, a rider's own entry is in its rivals.
void SeeOneAnother(const std::vector<MotorcycleAgent*>& riders,
                   const std::vector<const MotorcycleAgentBasic*>& field) {
  for (MotorcycleAgent* a : riders)
    if (a->observationLayout == ObservationLayout::Sight) a->rivals = field;
}

// Checks that can refuse the race come before the first object is made, so bad settings or a bad
// road throw before the scene is half built.
RaceScene BuildRaceScene(Engine::World& world, const RaceSettings& settings,
                         const RaceSceneOptions& options) {
  if (options.riders < 1) throw SettingsError(settings.source + ": a race needs at least one rider");
  Ostrel::GameLayer::registerLayerNames(world.layers());
  world.time().setFixedDeltaTime(settings.fixedDeltaTime);
  RaceScene scene;
  RoadObjectSettings rs;
  // Cones need both the settings and the options to agree; either one can switch them off.
  rs.spawnCones = settings.road.spawnCones && options.cones;
  rs.coneMass = settings.road.coneMass;
  rs.vergeWidth = settings.road.vergeWidth;
  rs.barrierHeight = settings.road.barrierHeight;
  scene.roadFile = options.roadFile.empty() ? settings.roadPath() : options.roadFile;
  // The text is read once and used for both the check and the build, so the road that is built is
  // the one that was checked.
  const std::string text = Road::ReadVertexDataFile(scene.roadFile);
  const RaceRoadFit fit = FitRaceToRoad(text, scene.roadFile, settings, options.riders);
  const StartGrid grid;
  if (options.startGrid) CheckStartGrid(grid, scene.roadFile, fit.lapLength, options.riders);
  scene.road = BuildRoadObject(world, text, scene.roadFile, rs);
  // The spacing comes from the fit and may be smaller than the one in the settings, when the field
  // would otherwise spread too far.
  scene.road.road->AgentSpacing = fit.agentSpacing;

  GameObject& rankerObj = world.createObject("AgentRanker");
  auto& ranker = rankerObj.addComponent<AgentRanker>();
  ranker.loseRankPenalty = settings.ranker.loseRankPenalty;
  ranker.updateRankInterval = settings.ranker.updateRankInterval;
  ranker.forceResetInterval = settings.ranker.forceResetInterval;
  ranker.checkSpacingInterval = settings.ranker.checkSpacingInterval;
  ranker.maxSpacingDegrees = settings.ranker.maxSpacingDegrees;
  scene.ranker = &ranker;

  for (int i = 0; i < options.riders; ++i)
    scene.riders.push_back(
        &BuildMotorcycle(world, settings, *scene.road.road, "Motorcycle " + std::to_string(i + 1), options));
  if (options.startGrid) {
    // The slots are frames behind the line and metres aside; a field reset moves the line
    // (Road::OnReset) and puts the riders in the same slots behind the new one.
    Road& road = *scene.road.road;
    // The slots are worked out from the road and its InitAgentOffset, so the road is initialized
    // first. Slot k goes to rider k, so the first rider built takes the first slot.
    road.Initialize();
    for (size_t k = 0; k < scene.riders.size(); ++k) {
      const GridSlot s = grid.Slot(road, road.InitAgentOffset, static_cast<int>(k));
      scene.riders[k]->startSlot = MotorcycleAgent::StartSlot{s.frame, s.lateral};
    }
  }
  // This waits until the whole field is built; done inside the loop, early riders would miss those
  // made after them.
  SeeOneAnother(scene.riders, {scene.riders.begin(), scene.riders.end()});
  if (options.raceCraft) {
    scene.craft = &world.createObject("RaceCraft").addComponent<RaceCraft>();
    scene.craft->road = scene.road.road;
    scene.craft->colliderMask = Engine::Layer::maskOf(Ostrel::GameLayer::Motorcycle) |
                                Engine::Layer::maskOf(Ostrel::GameLayer::WheelBumpStop);
    // Entrants are added in the order of scene.riders, and SummarizeRace relies on that to look up
    // a rider's figures by index. The end count is passed as a function so that the meter can read
    // the current value; the function holds the agent's pointer, so the agent must outlive its
    // use.
    for (MotorcycleAgent* a : scene.riders)
      scene.craft->AddEntrant(
          {&a->transform(), a->getComponent<Engine::Rigidbody>(), [a] { return a->tally().endCount(); }});
  }
  return scene;
}

// A field that exactly fills the grid is accepted. The percentage and the lap length in the
// message are cut to whole numbers, so a lap of 812.7 m reads as 812 m.
void CheckStartGrid(const StartGrid& grid, const std::string& roadFile, float lapLength, int riders) {
  const int slots = grid.MaxSlots(lapLength);
  if (riders > slots)
    throw SettingsError(
        roadFile + ": its start grid takes at most " + std::to_string(slots) + " motorcycles (it may fill " +
        std::to_string(static_cast<int>(grid.maxShareOfLap * 100)) + "% of the " +
        std::to_string(static_cast<int>(lapLength)) + " m lap), not " + std::to_string(riders));
}

// These names are the keys under episodeEnds in the JSON report, so renaming one changes the
// report's format. Count is the number of causes and not a cause, so it falls through to "?", as
// does a value outside the enum.
const char* EndCauseName(MotorcycleAgent::EndCause cause) {
  switch (cause) {
    case MotorcycleAgent::EndCause::Disqualified:
      return "disqualified";
    case MotorcycleAgent::EndCause::Idle:
      return "idle";
    case MotorcycleAgent::EndCause::FieldReset:
      return "fieldReset";
    case MotorcycleAgent::EndCause::ManualReset:
      return "manualReset";
    case MotorcycleAgent::EndCause::StepLimit:
      return "stepLimit";
    case MotorcycleAgent::EndCause::Count:
      break;
  }
  return "?";
}

// Reads the state as it stands and changes nothing in the race, so it can be called while the race
// is still running.
RaceReport SummarizeRace(const Engine::World& world, const RaceScene& scene) {
  RaceReport r;
  r.road = scene.roadFile;
  r.agentSpacing = scene.road.road->AgentSpacing;
  // The cast is there to reach random() through a const world; only the seed is read.
  r.seed = const_cast<Engine::World&>(world).random().seed();
  r.riders = static_cast<int>(scene.riders.size());
  r.cones = scene.road.road->spawnCones;
  r.steps = world.time().fixedStepCount();
  r.simulatedSeconds = world.time().fixedTime();
  r.fieldResets = scene.ranker ? scene.ranker->fieldResets() : 0;
  r.lapLength = LapLength(*scene.road.road);
  r.raceCraft = scene.craft != nullptr;
  if (scene.craft) r.craft = scene.craft->total();
  for (const MotorcycleAgent* a : scene.riders) {
    const MotorcycleAgent::Tally& t = a->tally();
    RiderReport row;
    row.name = a->gameObject().name();
    row.rank = a->Rank;
    row.distance = t.distance;
    // Only whole laps count: 2500 m on a 1000 m lap is 2. A distance of zero or less gives 0, and
    // so does a lap length of 0, which would otherwise be a division by zero.
    row.laps = r.lapLength > 0 && t.distance > 0 ? static_cast<int>(std::floor(t.distance / r.lapLength)) : 0;
    // A rider that has not acted yet has no steps to average over, so its speed is 0; the off-road
    // share below treats zero decisions alike.
    row.meanSpeed = t.actionSteps ? t.speedSum / static_cast<double>(t.actionSteps) : 0.0;
    row.offRoadShare =
        t.decisions ? static_cast<double>(t.offRoadDecisions) / static_cast<double>(t.decisions) : 0.0;
    row.collisions = t.collisions;
    row.collisionPenalty = t.collisions * static_cast<double>(a->collisionPenalty);
    row.ends = t.ends;
    row.decisions = t.decisions;
    // The table's size before the push is this rider's index, so this line has to stay ahead of
    // push_back.
    if (scene.craft) row.craft = scene.craft->figures(static_cast<int>(r.table.size()));
    r.riderDecisions += t.decisions;
    r.table.push_back(row);
  }
  return r;
}

namespace {
// Keeps three decimals, so 1.23456 becomes 1.235 and the report stays short.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }
}  // namespace

// Used both for the whole race and for a single rider, so the two carry the same keys.
nlohmann::ordered_json RaceCraftJson(const RaceCraft::Figures& f) {
  nlohmann::ordered_json j;
  j["passes"] = f.passes;
  j["riderContacts"] = f.riderContacts;
  j["hitFromBehind"] = f.hitFromBehind;
  j["sideBySide"] = round3(f.sideBySide());
  return j;
}

// The ordered JSON type writes keys in the order they are set here. The race-craft keys are left
// out when the race was run without the meter, so a reader can tell "not measured" from zero.
std::string RaceReportJson(const RaceReport& r) {
  nlohmann::ordered_json j;
  j["policy"] = r.policy;
  j["road"] = r.road;
  j["seed"] = r.seed;
  j["riders"] = r.riders;
  j["cones"] = r.cones;
  j["simulatedSeconds"] = round3(r.simulatedSeconds);
  j["steps"] = r.steps;
  j["riderDecisions"] = r.riderDecisions;
  j["fieldResets"] = r.fieldResets;
  j["lapLength"] = round3(r.lapLength);
  j["agentSpacing"] = r.agentSpacing;
  if (r.raceCraft) j["raceCraft"] = RaceCraftJson(r.craft);
  j["table"] = nlohmann::ordered_json::array();
  for (const RiderReport& row : r.table) {
    nlohmann::ordered_json e;
    e["rider"] = row.name;
    e["rank"] = row.rank;
    e["laps"] = row.laps;
    e["distance"] = round3(row.distance);
    e["meanSpeed"] = round3(row.meanSpeed);
    e["offRoadShare"] = round3(row.offRoadShare);
    e["collisions"] = row.collisions;
    e["collisionPenalty"] = round3(row.collisionPenalty);
    nlohmann::ordered_json ends;
    // The position in `ends` is the numeric value of the EndCause, which is how each count finds
    // its name.
    for (size_t c = 0; c < row.ends.size(); ++c)
      ends[EndCauseName(static_cast<MotorcycleAgent::EndCause>(c))] = row.ends[c];
    e["episodeEnds"] = ends;
    e["decisions"] = row.decisions;
    // Merges the figures into the rider's own object, while the race totals sit in a nested
    // "raceCraft" object.
    if (r.raceCraft) e.update(RaceCraftJson(row.craft));
    j["table"].push_back(e);
  }
  // Indents by two spaces. The library throws here if a text, such as the policy or the road's
  // path, is not valid UTF-8.
  return j.dump(2);
}

// The widths match those in RaceCraftColumns: with the leading spaces both come to 40 characters,
// the last column being 12 wide here and 11 plus the percent sign there. Change them together.
std::string RaceCraftColumnsHeader() {
  char line[64];
  std::snprintf(line, sizeof line, " %6s %8s %10s %12s", "passes", "contacts", "hit-behind", "side-by-side");
  return line;
}

std::string RaceCraftColumns(const RaceCraft::Figures& f) {
  char line[64];
  // The share is a fraction, so 0.256 prints as 25.6%.
  std::snprintf(line, sizeof line, " %6d %8d %10d %11.1f%%", f.passes, f.riderContacts, f.hitFromBehind,
                100.0 * f.sideBySide());
  return line;
}

std::string RaceReportTable(const RaceReport& r) {
  std::ostringstream s;
  char line[256];  // fixed-width parts only; the policy and road texts may be any length
  // `line` is reused for each piece, so it must be streamed before the next snprintf overwrites
  // it. A piece longer than the buffer would be cut, not overrun.
  std::snprintf(line, sizeof line, "Race: %d riders, %.0f s simulated, policy ", r.riders,
                r.simulatedSeconds);
  s << line << r.policy;
  std::snprintf(line, sizeof line, ", seed %llu, cones %s\n", static_cast<unsigned long long>(r.seed),
                r.cones ? "on" : "off");
  s << line;
  std::snprintf(line, sizeof line, ", lap %.0f m; riders start %d frames apart\n\n", r.lapLength,
                r.agentSpacing);
  s << "Road: " << r.road << line;
  // The race-craft columns sit before the episode ends, whose width varies.
  std::snprintf(line, sizeof line, "%-14s %4s %4s %10s %9s %8s %10s", "rider", "rank", "laps", "distance",
                "speed", "off-road", "collisions");
  s << line;
  if (r.raceCraft) s << RaceCraftColumnsHeader();
  s << "   episode ends (dq/idle/field/manual/limit)\n";
  for (const RiderReport& row : r.table) {
    // The units are part of the column widths: distance is 8 digits plus " m" under a heading of
    // 10, speed 5 plus " m/s" under 9. A name longer than 14 characters is printed whole and
    // pushes its row to the right.
    std::snprintf(line, sizeof line, "%-14s %4d %4d %8.0f m %5.1f m/s %7.1f%% %4d (%4.1f)", row.name.c_str(),
                  row.rank, row.laps, row.distance, row.meanSpeed, 100.0 * row.offRoadShare, row.collisions,
                  row.collisionPenalty);
    s << line;
    if (r.raceCraft) s << RaceCraftColumns(row.craft);
    // The five counts are written out by index under the fixed heading above, so a new EndCause
    // has to be added in both places; the JSON report loops over the array instead.
    std::snprintf(line, sizeof line, "   %d / %d / %d / %d / %d\n", row.ends[0], row.ends[1], row.ends[2],
                  row.ends[3], row.ends[4]);
    s << line;
  }
  std::snprintf(line, sizeof line,
                "\nrank: the ranker's place, 0 = furthest behind. Field resets: %d. Rider decisions: %ld.\n",
                r.fieldResets, r.riderDecisions);
  s << line;
  // The closing line uses the race totals, not a sum of the rows.
  if (r.raceCraft) {
    std::snprintf(
        line, sizeof line,
        "Race craft: %d passes, %d contacts between riders (%d from behind); side by side %.1f%% of "
        "the time riders were within %.0f m of another.\n",
        r.craft.passes, r.craft.riderContacts, r.craft.hitFromBehind, 100.0 * r.craft.sideBySide(),
        RaceCraft::kCloseRange);
    s << line;
  }
  return s.str();
}

}  // namespace Ostrel::Scenes
