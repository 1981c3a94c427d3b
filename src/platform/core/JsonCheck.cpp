#include "platform/core/JsonCheck.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace Engine {

namespace {

// Walks the text as events (no document is built; nesting costs heap, not stack) and keeps the
// keys of every open object.
class DuplicateKeys : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> found;
  // The place of a number the library cannot hold, when the walk stopped there.
  std::optional<std::string> outOfRange;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    value();
    open_.push_back({true, {}, {}, 0});
    return true;
  }
  bool key(string_t& k) override {
    Level& top = open_.back();
    top.key = k;
    if (!top.keys.insert(k).second) {
      found = path();
      return false;
    }
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    value();
    open_.push_back({false, {}, {}, 0});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // 406: a number too large for a double ("1e400"); its key has been read, its value not.
    if (e.id == 406) outOfRange = path(true);
    return false;
  }

 private:
  struct Level {
    bool object;
    std::set<std::string> keys;
    std::string key;   // the member being read, in an object
    size_t index = 0;  // the next element, in an array
  };
  // Counts the elements of the array a value (or a nested object or array) belongs to.
  bool value() {
    if (!open_.empty() && !open_.back().object) ++open_.back().index;
    return true;
  }
  // `pending`: the innermost value has not been counted yet (it failed to read).
  std::string path(bool pending = false) const {
    std::string p;
    for (size_t i = 0; i < open_.size(); ++i) {
      const Level& l = open_[i];
      if (l.object) {
        if (!p.empty()) p += '.';
        p += l.key.size() > 64 ? l.key.substr(0, 64) + "..." : l.key;
      } else {
        const bool counted = !(pending && i + 1 == open_.size());
        p += "[" + std::to_string(counted ? l.index - 1 : l.index) + "]";
      }
    }
    return p;
  }
  std::vector<Level> open_;
};

}  // namespace

std::optional<std::string> findDuplicateJsonKey(std::string_view text) {
  DuplicateKeys keys;
  nlohmann::json::sax_parse(text.begin(), text.end(), &keys);
  return keys.found;
}

std::optional<std::string> findOutOfRangeJsonNumber(std::string_view text) {
  DuplicateKeys walk;
  nlohmann::json::sax_parse(text.begin(), text.end(), &walk);
  return walk.outOfRange;
}

std::optional<std::size_t> findDeepJsonNesting(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace Engine
