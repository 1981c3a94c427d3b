/*
 * Reads the training settings from JSON into a TrainConfig and writes them back. FromJson() starts
 * from the defaults in the structs and hands each nested object to its own reader function, which
 * lists the permitted fields, checks ranges and overwrites what the file names; rules that span
 * fields come after. toJson() writes the settings in a fixed order, and identity() strips from
 * that text the ones a resumed run may change. The source kept by FromJson() is what resolve()
 * later uses to find relative paths.
 */
#include "train/TrainConfig.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

#include "platform/core/Assets.h"
#include "platform/core/JsonFields.h"

namespace Ostrel::Train {

using nlohmann::json;

namespace {

using Reader = Engine::JsonFields<TrainConfigError>;

void readNetwork(const json& j, const std::string& src, NetworkConfig& n) {
  Reader r(j, "network", src);
  r.only({"hidden", "activation", "initialLogStd", "initialActionMean"});
  if (const json* h = r.child("hidden")) {
    if (!h->is_array() || h->empty() || h->size() > 8)
      r.fail("network.hidden", "must be an array of 1 to 8 layer widths");
    // The file's list replaces the default widths instead of extending them: [64] gives one layer
    // of 64, not 128, 128, 64.
    n.hidden.clear();
    for (size_t i = 0; i < h->size(); ++i) {
      n.hidden.push_back(r.integerAt<int>((*h)[i], "network.hidden[" + std::to_string(i) + "]", 1, 4096));
    }
  }
  r.text("activation", n.activation, Reader::Empty::refused);
  // Checked after reading, so the comparison sees whichever value is in force, default or from the
  // file.
  if (n.activation != "tanh" && n.activation != "relu")
    r.fail("network.activation", "must be \"tanh\" or \"relu\", not \"" + n.activation + "\"");
  r.number("initialLogStd", n.initialLogStd, -5.0, 2.0);
  if (const json* m = r.child("initialActionMean")) {
    // Unlike hidden, an empty array is accepted here and means zeros. The length is not compared
    // with the number of actions, which this code does not know.
    if (!m->is_array() || m->size() > 64) r.fail("network.initialActionMean", "must be an array of numbers");
    n.initialActionMean.clear();
    for (size_t i = 0; i < m->size(); ++i) {
      const std::string f = "network.initialActionMean[" + std::to_string(i) + "]";
      n.initialActionMean.push_back(static_cast<float>(r.numberAt((*m)[i], f, -1.0, 1.0)));
    }
  }
}

void readPpo(const json& j, const std::string& src, PpoConfig& p) {
  Reader r(j, "ppo", src);
  r.only({"rolloutLength", "epochs", "minibatches", "gamma", "lambda", "clipRange", "valueClipRange",
          "valueCoefficient", "entropyCoefficient", "learningRate", "finalLearningRate", "maxGradNorm",
          "rewardScale", "normalizeAdvantages", "adamEpsilon"});
  r.integer("rolloutLength", p.rolloutLength, 1, 100000);
  r.integer("epochs", p.epochs, 1, 100);
  r.integer("minibatches", p.minibatches, 1, 4096);
  r.number("gamma", p.gamma, 0.0, 1.0);
  r.number("lambda", p.lambda, 0.0, 1.0);
  // The lower bounds tell which settings can be switched off: valueClipRange and maxGradNorm
  // accept 0 for that, while clipRange, learningRate and adamEpsilon have to stay above zero.
  r.number("clipRange", p.clipRange, 1e-4, 10.0);
  r.number("valueClipRange", p.valueClipRange, 0.0, 1e6);
  r.number("valueCoefficient", p.valueCoefficient, 0.0, 1e3);
  r.number("entropyCoefficient", p.entropyCoefficient, 0.0, 10.0);
  r.number("learningRate", p.learningRate, 1e-8, 1.0);
  r.number("finalLearningRate", p.finalLearningRate, 0.0, 1.0);
  r.number("maxGradNorm", p.maxGradNorm, 0.0, 1e6);
  r.number("rewardScale", p.rewardScale, 1e-6, 1e6);
  r.boolean("normalizeAdvantages", p.normalizeAdvantages);
  r.number("adamEpsilon", p.adamEpsilon, 1e-12, 1.0);
}

void readOpponents(const json& j, const std::string& src, OpponentsConfig& o) {
  Reader r(j, "race.opponents", src);
  r.only({"autopilots", "paceRange", "snapshots", "snapshotAge"});
  // Each count stops at 63, one below the 64 riders that readRace() allows in a world.
  r.integer("autopilots", o.autopilots, 0, 63);
  r.integer("snapshots", o.snapshots, 0, 63);
  r.integer("snapshotAge", o.snapshotAge, 1, 1'000'000);
  if (const json* pace = r.child("paceRange")) {
    // The size has to be settled before the two elements are read below, so this relies on fail()
    // not returning.
    if (!pace->is_array() || pace->size() != 2)
      r.fail("race.opponents.paceRange", "must be [lowest, highest], two paces");
    o.paceLow = static_cast<float>(r.numberAt((*pace)[0], "race.opponents.paceRange[0]", 0.1, 2.0));
    o.paceHigh = static_cast<float>(r.numberAt((*pace)[1], "race.opponents.paceRange[1]", 0.1, 2.0));
    // Equal ends are fine and fix the pace: [1, 1] passes, while [1.2, 0.8] is refused.
    if (o.paceLow > o.paceHigh) r.fail("race.opponents.paceRange", "the lowest pace comes first");
  }
}

void readRace(const json& j, const std::string& src, RaceTrainConfig& c) {
  Reader r(j, "race", src);
  r.only({"settings",
          "roads",
          "riders",
          "cones",
          "maxStep",
          "baselineSeconds",
          "offRoadPenaltyFactor",
          "endEpisodePenalty",
          "collisionPenalty",
          "offRoadPenaltyFactorFinal",
          "collisionPenaltyFinal",
          "conePenalty",
          "rampEnd",
          "loseRankPenalty",
          "observationLayout",
          "passReward",
          "riderContactPenalty",
          "wakePenalty",
          "startGrid",
          "opponents"});
  r.text("settings", c.settings, Reader::Empty::refused);
  if (const json* roads = r.child("roads")) {
    if (!roads->is_array() || roads->size() > 64)
      r.fail("race.roads", "must be an array of up to 64 road files");
    // An empty list is accepted and leaves the race settings' own road in use.
    c.roads.clear();
    for (size_t i = 0; i < roads->size(); ++i) {
      const json& v = (*roads)[i];
      // The type test comes first because get<std::string>() on another JSON type throws the
      // library's own exception, which would not name the field as a TrainConfigError does.
      if (!v.is_string() || v.get<std::string>().empty())
        r.fail("race.roads[" + std::to_string(i) + "]", "must be a road file name");
      c.roads.push_back(v.get<std::string>());
    }
  }
  r.integer("riders", c.riders, 1, 64);
  r.boolean("cones", c.cones);
  r.boolean("startGrid", c.startGrid);
  r.integer("maxStep", c.maxStep, 1, 100'000'000);
  r.number("baselineSeconds", c.baselineSeconds, 0.0, 86400.0);
  // Keeps "not given" apart from zero: without the field the optional stays unset and the race
  // settings' value holds, while an explicit 0 is stored and replaces that value.
  auto optional = [&](const char* name, std::optional<float>& out) {
    float v = 0;
    if (!r.child(name)) return;
    r.number(name, v, 0.0, 1000.0);
    out = v;
  };
  optional("offRoadPenaltyFactor", c.offRoadPenaltyFactor);
  optional("endEpisodePenalty", c.endEpisodePenalty);
  optional("collisionPenalty", c.collisionPenalty);
  optional("loseRankPenalty", c.loseRankPenalty);
  optional("offRoadPenaltyFactorFinal", c.offRoadPenaltyFactorFinal);
  optional("collisionPenaltyFinal", c.collisionPenaltyFinal);
  ReadObservationLayout(r, "observationLayout", c.observationLayout);
  r.number("conePenalty", c.conePenalty, 0.0, 1000.0);
  r.number("passReward", c.passReward, 0.0, 1000.0);
  r.number("riderContactPenalty", c.riderContactPenalty, 0.0, 1000.0);
  r.number("wakePenalty", c.wakePenalty, 0.0, 1000.0);
  // The minimum of 0.01 keeps the ramp's share of the run above zero.
  r.number("rampEnd", c.rampEnd, 0.01, 1.0);
  if (const json* o = r.child("opponents")) readOpponents(*o, src, c.opponents);
}

}  // namespace

TrainConfig TrainConfig::FromJson(std::string_view text, const std::string& source) {
  const json j = Reader::parse(text, source);
  TrainConfig c;
  // Kept for resolve(), which takes the folder of this path as the base for relative ones.
  c.source = source;
  Reader r(j, "", source);
  r.only({"steps", "worlds", "threads", "learnerThreads", "seed", "checkpointEvery", "network",
          "normalisation", "ppo", "race"});
  r.integer("steps", c.steps, 1, 100'000'000'000LL);
  r.integer("worlds", c.worlds, 1, 256);
  r.integer("threads", c.threads, 1, 256);
  r.integer("learnerThreads", c.learnerThreads, 1, 256);
  // The upper limit is the full range of the 64-bit unsigned seed, so large seeds are not cut to
  // the signed range.
  r.integer("seed", c.seed, 0, std::numeric_limits<std::uint64_t>::max());
  r.integer("checkpointEvery", c.checkpointEvery, 1, 1'000'000);
  if (const json* n = r.child("network")) readNetwork(*n, source, c.network);
  if (const json* n = r.child("normalisation")) {
    // A reader of its own gives errors the "normalisation" prefix and checks the field names of
    // this object alone.
    Reader nr(*n, "normalisation", source);
    nr.only({"enabled", "clip", "epsilon"});
    nr.boolean("enabled", c.normalisation.enabled);
    nr.number("clip", c.normalisation.clip, 0.0, 1e6);
    nr.number("epsilon", c.normalisation.epsilon, 0.0, 1.0);
  }
  if (const json* p = r.child("ppo")) readPpo(*p, source, c.ppo);
  if (const json* race = r.child("race")) readRace(*race, source, c.race);
  // Runs after the ppo object is read because it compares the values in force, defaults included.
  // A file that sets only learningRate to 1e-5 is refused, since the default finalLearningRate of
  // 3e-5 lies above it; such a file has to lower both.
  if (c.ppo.finalLearningRate > c.ppo.learningRate)
    r.fail("ppo.finalLearningRate", "must not be above ppo.learningRate");
  return c;
}

TrainConfig TrainConfig::Load(const std::string& path) {
  // The path doubles as the source, so errors name the file and resolve() works from its folder.
  return FromJson(Reader::readFile(path, 1 << 20, "training config"), path);
}

std::string TrainConfig::resolve(const std::string& path) const {
  namespace fs = std::filesystem;
  const fs::path p(path);
  if (p.is_absolute()) return p.string();
  // With source "assets/train/rider.json", "../race_settings.json" first becomes
  // "assets/train/../race_settings.json" and is then normalised to "assets/race_settings.json".
  // The work is purely textual: the file need not exist and links are not followed. The built-in
  // source has no folder part, so paths then stay relative to the working directory.
  return (fs::path(source).parent_path() / p).lexically_normal().string();
}

std::string TrainConfig::toJson() const {
  // The ordered variant keeps keys in the order of insertion, so moving lines here changes the
  // text and with it identity().
  nlohmann::ordered_json j;
  j["steps"] = steps;
  j["worlds"] = worlds;
  j["threads"] = threads;
  j["learnerThreads"] = learnerThreads;
  j["seed"] = seed;
  j["checkpointEvery"] = checkpointEvery;
  j["network"] = {{"hidden", network.hidden},
                  {"activation", network.activation},
                  {"initialLogStd", network.initialLogStd},
                  {"initialActionMean", network.initialActionMean}};
  j["normalisation"] = {
      {"enabled", normalisation.enabled}, {"clip", normalisation.clip}, {"epsilon", normalisation.epsilon}};
  // The float settings are stored as doubles, so 0.2f is written as 0.20000000298023224; converted
  // back to float it is the same value.
  j["ppo"] = {{"rolloutLength", ppo.rolloutLength},
              {"epochs", ppo.epochs},
              {"minibatches", ppo.minibatches},
              {"gamma", ppo.gamma},
              {"lambda", ppo.lambda},
              {"clipRange", ppo.clipRange},
              {"valueClipRange", ppo.valueClipRange},
              {"valueCoefficient", ppo.valueCoefficient},
              {"entropyCoefficient", ppo.entropyCoefficient},
              {"learningRate", ppo.learningRate},
              {"finalLearningRate", ppo.finalLearningRate},
              {"maxGradNorm", ppo.maxGradNorm},
              {"rewardScale", ppo.rewardScale},
              {"normalizeAdvantages", ppo.normalizeAdvantages},
              {"adamEpsilon", ppo.adamEpsilon}};
  j["race"] = {{"settings", race.settings}, {"roads", race.roads},
               {"riders", race.riders},     {"cones", race.cones},
               {"maxStep", race.maxStep},   {"baselineSeconds", race.baselineSeconds}};
  // The training-only reward settings appear when they are set (they make the run what it is).
  for (const auto& [name, value] : {std::pair{"offRoadPenaltyFactor", race.offRoadPenaltyFactor},
                                    std::pair{"endEpisodePenalty", race.endEpisodePenalty},
                                    std::pair{"collisionPenalty", race.collisionPenalty},
                                    std::pair{"loseRankPenalty", race.loseRankPenalty},
                                    std::pair{"offRoadPenaltyFactorFinal", race.offRoadPenaltyFactorFinal},
                                    std::pair{"collisionPenaltyFinal", race.collisionPenaltyFinal}})
    if (value) j["race"][name] = *value;
  // A value of 0 is also the default, so leaving it out loses nothing when the text is read again.
  for (const auto& [name, value] :
       {std::pair{"conePenalty", race.conePenalty}, std::pair{"passReward", race.passReward},
        std::pair{"riderContactPenalty", race.riderContactPenalty},
        std::pair{"wakePenalty", race.wakePenalty}})
    if (value > 0) j["race"][name] = value;
  if (race.rampEnd < 1) j["race"]["rampEnd"] = race.rampEnd;
  if (race.startGrid) j["race"]["startGrid"] = true;
  // Without opponents the whole object is left out, so a paceRange or snapshotAge that has no
  // effect does not alter identity() either.
  if (race.opponents.count() > 0) {
    const OpponentsConfig& o = race.opponents;
    j["race"]["opponents"] = {{"autopilots", o.autopilots},
                              {"paceRange", {o.paceLow, o.paceHigh}},
                              {"snapshots", o.snapshots},
                              {"snapshotAge", o.snapshotAge}};
  }
  if (race.observationLayout) j["race"]["observationLayout"] = ObservationLayoutName(*race.observationLayout);
  return j.dump(2);
}

// Whatever toJson() writes and is not erased here counts as part of the run, so worlds, seed and
// checkpointEvery do. A new field that toJson() always writes changes the identity of existing
// configurations; one written only when set leaves those without it unchanged. The source is not
// part of the text, so moving the file to another folder makes no difference.
std::string TrainConfig::identity() const {
  // Parsed as ordered_json again because plain json would sort the keys; erasing keeps the order
  // of the rest.
  auto j = nlohmann::ordered_json::parse(toJson());
  j.erase("steps");
  j.erase("threads");
  j.erase("learnerThreads");
  return j.dump();
}

std::string DefaultTrainConfigPath() { return Engine::Assets::path("train/rider.json"); }

}  // namespace Ostrel::Train
