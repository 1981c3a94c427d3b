// Checks on JSON text that the JSON library lets pass: a key given twice in one object (the
// library keeps the last value without a word, so a settings file would silently mean less than
// it says).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// The place of the first key repeated within one object, as a path ("motorcycle.mass",
// "agent.lookAhead[2].x"), or nothing. Text that is not valid JSON gives nothing: the caller's
// own parse reports that. Keys are shown at most 64 bytes long.
std::optional<std::string> findDuplicateJsonKey(std::string_view text);

}  // namespace Engine
