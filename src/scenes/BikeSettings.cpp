/*
 * Turns JSON text into checked settings or throws BikeSettingsError. Load reads the file and hands
 * its text to FromJson, which rejects repeated keys, parses, rejects unknown names and then lets
 * Reader copy each field over its default. The order matters: the later steps rely on the earlier
 * ones, and the result is returned only after the last field has passed.
 */
#include "scenes/BikeSettings.h"

#include <nlohmann/json.hpp>

#include "platform/core/Files.h"
#include "platform/core/JsonCheck.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace Ostrel::Scenes {

namespace {
using nlohmann::json;

struct Reader {
  const json& j;
  const std::string& source;
  [[noreturn]] void fail(const std::string& field, const std::string& what) const {
    throw BikeSettingsError(source + ": " + field + ": " + what);
  }
  void boolean(const char* name, bool& out) const {
    // An absent field leaves out at its default. The test also has to come before j[name], since
    // reading a missing key from a const json object is undefined.
    if (!j.contains(name)) return;
    if (!j[name].is_boolean()) fail(name, "expected true or false");
    out = j[name].get<bool>();
  }
  void number(const char* name, float& out, float lo, float hi) const {
    if (!j.contains(name)) return;
    const json& v = j[name];
    if (!v.is_number()) fail(name, "expected a number");
    const double d = v.get<double>();
    // Checked as a double before narrowing, so 1e300 is refused rather than overflowing the float.
    // Both ends are allowed: a roadWidth of 4 passes and 3.9 fails.
    if (!std::isfinite(d) || d < lo || d > hi)
      fail(name,
           "must be between " + std::to_string(lo) + " and " + std::to_string(hi) + ", got " + v.dump());
    out = static_cast<float>(d);
  }
};
}  // namespace

BikeSettings BikeSettings::FromJson(std::string_view text, const std::string& source) {
  // Done on the raw text because the parser would silently keep just one of the repeated values.
  if (auto repeated = Engine::findDuplicateJsonKey(text))
    throw BikeSettingsError(source + ": " + *repeated + ": given twice (a key may appear only once)");
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    throw BikeSettingsError(source + ": not valid JSON: " + e.what());
  } catch (const json::out_of_range&) {
    // The library's message names neither the field nor the line; the number itself may be long.
    const std::string at = Engine::findOutOfRangeJsonNumber(text).value_or("(a number)");
    throw BikeSettingsError(source + ": " + at + ": the number is too large to read (beyond +-1.8e308)");
  }
  if (!j.is_object()) throw BikeSettingsError(source + ": expected a JSON object at the top");
  static const std::set<std::string> known = {"isBuildMode",
                                              "companionForBuild",
                                              "pointerSensitivity",
                                              "playerPedallingPower",
                                              "companionPedallingPower",
                                              "companionSpeed",
                                              "jumpSpeed",
                                              "roadWidth",
                                              "sdkFailInitialization",
                                              "comment"};
  // Catches a misspelled name, which would otherwise leave its default in place unnoticed. The
  // comment field is accepted and never read.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!known.count(it.key())) throw BikeSettingsError(source + ": " + it.key() + ": unknown field");
  BikeSettings s;
  Reader r{j, source};
  r.boolean("isBuildMode", s.isBuildMode);
  r.boolean("companionForBuild", s.companionForBuild);
  r.number("pointerSensitivity", s.pointerSensitivity, 0, 1000);
  r.number("playerPedallingPower", s.playerPedallingPower, 0, 200);
  r.number("companionPedallingPower", s.companionPedallingPower, 0, 200);
  r.number("companionSpeed", s.companionSpeed, 0.5f, 30);
  r.number("jumpSpeed", s.jumpSpeed, 0.5f, 40);
  r.number("roadWidth", s.roadWidth, 4, 40);
  r.boolean("sdkFailInitialization", s.sdkFailInitialization);
  return s;
}

BikeSettings BikeSettings::Load(const std::string& path) {
  std::string text;
  // File trouble is rethrown as BikeSettingsError, so one catch around Load covers reading,
  // parsing and ranges.
  try {
    text = Engine::readFileLimited(path, kMaxFileBytes, "settings file");
  } catch (const Engine::FileError& e) {
    throw BikeSettingsError(e.what());
  }
  return FromJson(text, path);
}

}  // namespace Ostrel::Scenes
