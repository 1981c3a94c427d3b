// Which observations the riders report. "standard": the 51 + 3L values of MotorcycleAgent.
// "sight": the same values followed by what a rider sees of the nearest riders ahead of and
// behind it along the road (MotorcycleAgent::Sight). A policy rides only with the layout it was
// trained on; its file says which under kObservationLayoutKey, and a file that does not say is
// of the standard layout (every policy written before there was a choice).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/agents/Safetensors.h"

namespace Ostrel {

enum class ObservationLayout { Standard, Sight };

// "standard" or "sight", as settings files and policy files write it.
const char* ObservationLayoutName(ObservationLayout layout);
std::optional<ObservationLayout> ParseObservationLayout(std::string_view name);
// The names a file may give, for messages: "standard" or "sight".
std::string ObservationLayoutChoices();

// Reads settings member `name` naming a layout, when it is given, with an Engine::JsonFields
// reader (whose error names the file and the member).
template <class Reader>
void ReadObservationLayout(const Reader& r, const char* name, std::optional<ObservationLayout>& out) {
  if (!r.child(name)) return;
  std::string text;
  r.text(name, text);
  out = ParseObservationLayout(text);
  if (!out) r.fail(r.field(name), "must be " + ObservationLayoutChoices() + " (got \"" + text + "\")");
}

// The layout a policy or checkpoint file was trained on. An unknown name is a PolicyFileError
// naming `path`.
ObservationLayout ObservationLayoutOf(const Engine::Agents::SafetensorsFile& file, const std::string& path);
void RecordObservationLayout(Engine::Agents::SafetensorsFile& file, ObservationLayout layout);

}  // namespace Ostrel
