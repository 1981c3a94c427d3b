// Checks on JSON text that the JSON library lets pass: a key given twice in one object (the
// library keeps the last value without a word, so a settings file would silently mean less than
// it says); the place of a number it refuses without saying where; and nesting deep enough to
// exhaust the stack of a recursive reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// The place of the first key repeated within one object, as a path ("motorcycle.mass",
// "agent.lookAhead[2].x"), or nothing. Text that is not valid JSON gives nothing: the caller's
// own parse reports that. Keys are shown at most 64 bytes long.
std::optional<std::string> findDuplicateJsonKey(std::string_view text);

// The place of the first number too large for the library to hold (1e400, -1e400), as a path in
// the same form, or nothing. The library refuses such text with a bare message naming no place.
std::optional<std::string> findOutOfRangeJsonNumber(std::string_view text);

// The byte offset of the first '{' or '[' that opens a level deeper than `maxDepth`, or nothing.
// A scan of brackets outside strings, no parse, so it is safe on any text: readers that recurse
// per level (the JSON library's document, tinygltf's values) run it before they parse.
std::optional<std::size_t> findDeepJsonNesting(std::string_view text, int maxDepth);

}  // namespace Engine
