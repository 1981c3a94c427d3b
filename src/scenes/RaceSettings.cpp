/*
 * Turns the JSON text of a settings file into a RaceSettings, checking values as they are read.
 * Load reads the file and hands it to FromJson, which starts from the struct defaults and passes
 * each section to its own reader. The readers share one pattern: state the allowed keys, read
 * values within their ranges, then check the rules that tie values together. A failed check ends
 * the load by throwing, so later lines can count on earlier ones. roadPath and TakeLayoutOf work
 * on the finished object.
 */
#include "scenes/RaceSettings.h"

#include <nlohmann/json.hpp>

#include "platform/core/Assets.h"
#include "platform/core/JsonFields.h"
#include "scenes/WheelFields.h"

#include <filesystem>
#include <limits>
#include <string>

namespace Ostrel::Scenes {

using Engine::Vector3;
using nlohmann::json;

namespace {

using Reader = Engine::JsonFields<SettingsError>;

// Used as -kBig to kBig, this holds a field to finite floats and leaves its sign free, so a reward
// or penalty may be negative.
constexpr float kBig = std::numeric_limits<float>::max();

// The key check and the reading both walk kWheelFields, so a field added to that table is accepted
// and read with no change here. `front` only picks which of the steering and torque rules applies.
void readWheel(const json& j, const std::string& path, const std::string& source, WheelSettings& w,
               bool front) {
  Reader r(j, path, source);
  r.onlyWhere([](const std::string& key) {
    if (key == "mount" || key == "sweepType") return true;
    for (const WheelField& f : kWheelFields)
      if (key == f.name) return true;
    return false;
  });
  r.vector("mount", w.mount, 10.0f);
  for (const WheelField& f : kWheelFields) r.number(f.name, w.*f.settings, f.lo, f.hi);
  r.text("sweepType", w.sweepType);
  if (w.sweepType != "RAY" && w.sweepType != "SPHERE" && w.sweepType != "CAPSULE")
    r.fail(r.field("sweepType"), "must be \"RAY\", \"SPHERE\" or \"CAPSULE\" (got \"" + w.sweepType + "\")");
  // Observations and the stabiliser divide by these; the rear wheel drives, the front steers.
  if (front && w.maxSteerAngle <= 0)
    r.fail(r.field("maxSteerAngle"), "the front wheel needs a steering lock > 0");
  if (!front && w.maxMotorTorque <= 0)
    r.fail(r.field("maxMotorTorque"), "the rear wheel needs a motor torque > 0");
}

// Both wheels must be read before their mounts can be compared, so that check comes last. The
// stabiliser and tilt lists start empty in MotorcycleSettings, so a file that leaves either out
// fails its size check.
void readMotorcycle(const json& j, const std::string& source, MotorcycleSettings& m) {
  Reader r(j, "motorcycle", source);
  r.only({"mass", "bodySize", "bodyCenter", "com", "drag", "angularDrag", "stabilize", "stabilizers",
          "speedTilt", "front", "rear"});
  r.number("mass", m.mass, 1.0f, 10000.0f);
  r.vector("bodySize", m.bodySize, 10.0f);
  if (m.bodySize.x <= 0 || m.bodySize.y <= 0 || m.bodySize.z <= 0)
    r.fail(r.field("bodySize"), "every size must be > 0");
  r.vector("bodyCenter", m.bodyCenter, 10.0f);
  r.vector("com", m.com, 10.0f);
  r.number("drag", m.drag, 0.0f, 100.0f);
  r.number("angularDrag", m.angularDrag, 0.0f, 100.0f);
  r.number("stabilize", m.stabilize, 0.0f, 10.0f);
  if (const json* s = r.child("stabilizers")) {
    if (!s->is_array()) r.fail("motorcycle.stabilizers", "must be an array of [x, y, z] points");
    m.stabilizers.clear();
    for (size_t i = 0; i < s->size(); ++i)
      m.stabilizers.push_back(
          r.vectorAt((*s)[i], "motorcycle.stabilizers[" + std::to_string(i) + "]", 10.0f));
  }
  if (m.stabilizers.size() < 4) r.fail("motorcycle.stabilizers", "needs at least four points");
  if (const json* t = r.child("speedTilt")) {
    if (!t->is_array()) r.fail("motorcycle.speedTilt", "must be an array of [speed, gain] keys");
    m.speedTilt.clear();
    for (size_t i = 0; i < t->size(); ++i) {
      const std::string f = "motorcycle.speedTilt[" + std::to_string(i) + "]";
      const json& k = (*t)[i];
      if (!k.is_array() || k.size() != 2) r.fail(f, "must be a key [speed, gain]");
      const auto speed = static_cast<float>(r.numberAt(k[0], f + "[0]", 0.0f, 1000.0f));
      const auto gain = static_cast<float>(r.numberAt(k[1], f + "[1]", -10.0f, 10.0f));
      // The first key has nothing before it to compare with. Equal speeds are refused too: after
      // [0, 1] and [10, 0.5], a key [10, 0.2] fails because 10 <= 10.
      if (!m.speedTilt.empty() && speed <= m.speedTilt.back().first)
        r.fail(f, "keys must be in increasing order of speed");
      m.speedTilt.emplace_back(speed, gain);
    }
  }
  if (m.speedTilt.empty()) r.fail("motorcycle.speedTilt", "needs at least one key");
  if (const json* w = r.child("front"))
    readWheel(*w, "motorcycle.front", source, m.front, true);
  else
    r.fail("motorcycle.front", "missing");
  if (const json* w = r.child("rear"))
    readWheel(*w, "motorcycle.rear", source, m.rear, false);
  else
    r.fail("motorcycle.rear", "missing");
  // Strictly ahead: mounts at z 0.7 and -0.7 pass, two at the same z fail.
  if (m.front.mount.z <= m.rear.mount.z)
    r.fail("motorcycle.front.mount", "must lie ahead of the rear mount (z)");
}

void readAgent(const json& j, const std::string& source, AgentSettings& a) {
  Reader r(j, "agent", source);
  r.only({"lookAhead", "observationLayout", "decisionPeriod", "takeActionsBetweenDecisions", "maxStep",
          "speedRewardFactor", "offRoadPenaltyFactor", "collisionPenalty", "endEpisodePenalty"});
  if (const json* l = r.child("lookAhead")) {
    if (!l->is_array()) r.fail("agent.lookAhead", "must be an array of whole frame offsets");
    // Cleared only when the key is present, so a file without it keeps the default offsets 5, 12,
    // 25 and 45, while a given list replaces them whole.
    a.lookAhead.clear();
    // Offsets wrap from minus the road's length upward; keep them well inside any road (the
    // race checks them against its road's length too).
    for (size_t i = 0; i < l->size(); ++i)
      a.lookAhead.push_back(
          r.integerAt<int>((*l)[i], "agent.lookAhead[" + std::to_string(i) + "]", -1000, 1000));
  }
  ReadObservationLayout(r, "observationLayout", a.observationLayout);
  r.integer("decisionPeriod", a.decisionPeriod, 1, 1000);
  r.boolean("takeActionsBetweenDecisions", a.takeActionsBetweenDecisions);
  r.integer("maxStep", a.maxStep, 0, std::numeric_limits<int>::max());
  r.number("speedRewardFactor", a.speedRewardFactor, -kBig, kBig);
  r.number("offRoadPenaltyFactor", a.offRoadPenaltyFactor, -kBig, kBig);
  r.number("collisionPenalty", a.collisionPenalty, -kBig, kBig);
  r.number("endEpisodePenalty", a.endEpisodePenalty, -kBig, kBig);
}

void readRanker(const json& j, const std::string& source, RankerSettings& k) {
  Reader r(j, "ranker", source);
  r.only({"loseRankPenalty", "updateRankInterval", "forceResetInterval", "checkSpacingInterval",
          "maxSpacingDegrees"});
  r.number("loseRankPenalty", k.loseRankPenalty, -kBig, kBig);
  // Intervals may be zero or negative, and the default forceResetInterval is -1. The lower bound
  // -big leaves out just the lowest int.
  const int big = std::numeric_limits<int>::max();
  r.integer("updateRankInterval", k.updateRankInterval, -big, big);
  r.integer("forceResetInterval", k.forceResetInterval, -big, big);
  r.integer("checkSpacingInterval", k.checkSpacingInterval, -big, big);
  r.number("maxSpacingDegrees", k.maxSpacingDegrees, 0.0f, 360.0f);
}

void readRoad(const json& j, const std::string& source, RoadSettings& s) {
  Reader r(j, "road", source);
  r.only({"file", "AgentSpacing", "spawnCones", "coneMass", "vergeWidth", "barrierHeight"});
  r.text("file", s.file);
  if (s.file.empty()) r.fail("road.file", "must name the road's vertex data file");
  // An upper bound: the race starts its riders closer when the road and the field need it.
  r.integer("AgentSpacing", s.AgentSpacing, 1, 100000);
  r.boolean("spawnCones", s.spawnCones);
  r.number("coneMass", s.coneMass, 0.01f, 1000.0f);
  r.number("vergeWidth", s.vergeWidth, 0.0f, 1000.0f);
  r.number("barrierHeight", s.barrierHeight, 0.01f, 100.0f);
}

}  // namespace

// Only the motorcycle section is required; a file without road, agent or ranker keeps those
// defaults. Everything goes into the local s, so a throw half-way leaves the caller with no partly
// filled settings.
RaceSettings RaceSettings::FromJson(std::string_view text, const std::string& source) {
  const json j = Reader::parse(text, source);
  RaceSettings s;
  // Kept for roadPath, which resolves a relative road file against this path's folder, and for the
  // message in TakeLayoutOf.
  s.source = source;
  Reader r(j, "", source);
  r.only({"fixedDeltaTime", "road", "motorcycle", "agent", "ranker"});
  r.number("fixedDeltaTime", s.fixedDeltaTime, 0.001f, 0.1f);
  if (const json* c = r.child("road")) readRoad(*c, source, s.road);
  if (const json* c = r.child("motorcycle"))
    readMotorcycle(*c, source, s.motorcycle);
  else
    r.fail("motorcycle", "missing");
  if (const json* c = r.child("agent")) readAgent(*c, source, s.agent);
  if (const json* c = r.child("ranker")) readRanker(*c, source, s.ranker);
  return s;
}

RaceSettings RaceSettings::Load(const std::string& path) {
  return FromJson(Reader::readFile(path, kMaxFileBytes, "settings file"), path);
}

// Works on the path text alone, without asking whether the file exists. With source
// "data/race_settings.json", the file "roads/a.json" becomes "data/roads/a.json" and "../a.json"
// becomes "a.json". A source with no folder part, such as the built-in one, leaves the name
// relative to the working directory.
std::string RaceSettings::roadPath() const {
  namespace fs = std::filesystem;
  const fs::path file(road.file);
  if (file.is_absolute()) return file.string();
  const fs::path base = fs::path(source).parent_path();
  return (base / file).lexically_normal().string();
}

// The check comes before the assignment, so a refused policy leaves the settings as they were.
// Once taken, the layout counts as asked for: a second call with the same one passes, one with a
// different one throws.
void RaceSettings::TakeLayoutOf(ObservationLayout policyLayout, const std::string& policy) {
  if (agent.observationLayout && *agent.observationLayout != policyLayout)
    throw SettingsError(policy + " was trained on the \"" + ObservationLayoutName(policyLayout) +
                        "\" observation layout, but " + source + " asks for \"" +
                        ObservationLayoutName(*agent.observationLayout) + "\" (agent.observationLayout)");
  agent.observationLayout = policyLayout;
}

std::string DefaultRaceSettingsPath() { return Engine::Assets::path("race_settings.json"); }

}  // namespace Ostrel::Scenes
