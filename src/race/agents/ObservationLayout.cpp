/*
 * Converts between layout values and the names stored in files. ObservationLayoutName supplies the
 * spelling that parsing compares against and recording writes, so a recorded layout parses back to
 * itself.
 */
#include "race/agents/ObservationLayout.h"

#include "platform/agents/PolicyFile.h"

namespace Ostrel {

const char* ObservationLayoutName(ObservationLayout layout) {
  return layout == ObservationLayout::Sight ? "sight" : "standard";
}

std::optional<ObservationLayout> ParseObservationLayout(std::string_view name) {
  // A further layout has to join this list as well as ObservationLayoutName, or its name would not
  // parse. The match is exact and case-sensitive: "Sight" gives nullopt.
  for (ObservationLayout l : {ObservationLayout::Standard, ObservationLayout::Sight})
    if (name == ObservationLayoutName(l)) return l;
  return std::nullopt;
}

std::string ObservationLayoutChoices() { return "\"standard\" or \"sight\""; }

ObservationLayout ObservationLayoutOf(const Engine::Agents::SafetensorsFile& file, const std::string& path) {
  const auto it = file.metadata.find(Engine::Agents::kObservationLayoutKey);
  if (it == file.metadata.end()) return ObservationLayout::Standard;
  if (auto layout = ParseObservationLayout(it->second)) return *layout;
  // A name that is present but unknown throws; the standard layout is assumed only when the key is
  // absent.
  throw Engine::Agents::PolicyFileError(
      path, std::string("has metadata '") + Engine::Agents::kObservationLayoutKey + "' = '" +
                Engine::Agents::excerpt(it->second) + "', expected " + ObservationLayoutChoices());
}

void RecordObservationLayout(Engine::Agents::SafetensorsFile& file, ObservationLayout layout) {
  file.metadata[Engine::Agents::kObservationLayoutKey] = ObservationLayoutName(layout);
}

}  // namespace Ostrel
