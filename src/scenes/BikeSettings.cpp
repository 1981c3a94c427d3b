/*
 * Turns JSON text into a checked BikeSettings. Load reads the file under the size cap and hands
 * its text to FromJson, passing the path along as the source that errors name.
 */
#include "scenes/BikeSettings.h"

#include <nlohmann/json.hpp>

#include "platform/core/JsonFields.h"

namespace Ostrel::Scenes {

namespace {
using Reader = Engine::JsonFields<BikeSettingsError>;
}  // namespace

BikeSettings BikeSettings::FromJson(std::string_view text, const std::string& source) {
  const nlohmann::json j = Reader::parse(text, source);
  Reader r(j, "", source);
  // "comment" is allowed but never read below, so a file can carry a note. A new setting needs its
  // name here as well as a reader line.
  r.only({"isBuildMode", "companionForBuild", "pointerSensitivity", "playerPedallingPower",
          "companionPedallingPower", "companionSpeed", "jumpSpeed", "roadWidth", "sdkFailInitialization",
          "comment"});
  // Starts from the header's defaults, and each reader line carries the range for its field. The
  // caller gets the result only after the last check.
  BikeSettings s;
  r.boolean("isBuildMode", s.isBuildMode);
  r.boolean("companionForBuild", s.companionForBuild);
  r.number("pointerSensitivity", s.pointerSensitivity, 0, 1000);
  r.number("playerPedallingPower", s.playerPedallingPower, 0, 200);
  r.number("companionPedallingPower", s.companionPedallingPower, 0, 200);
  r.number("companionSpeed", s.companionSpeed, 0.5, 30);
  r.number("jumpSpeed", s.jumpSpeed, 0.5, 40);
  r.number("roadWidth", s.roadWidth, 4, 40);
  r.boolean("sdkFailInitialization", s.sdkFailInitialization);
  return s;
}

BikeSettings BikeSettings::Load(const std::string& path) {
  return FromJson(Reader::readFile(path, kMaxFileBytes, "settings file"), path);
}

}  // namespace Ostrel::Scenes
