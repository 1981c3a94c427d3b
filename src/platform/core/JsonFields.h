// The reader every settings file shares: the text's checks before it is parsed, the walk over one
// JSON object (a member's path for messages, and a check that every member is one the reader
// knows, so a misspelt field is an error instead of a silently ignored value) and the typed
// fields, each with one way of saying what is wrong. `Error` is the reader's own exception
// (constructed from a message "<source>: <field>: <problem>"). Header-only; its users link
// nlohmann_json themselves.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/Files.h"
#include "platform/core/JsonCheck.h"
#include "platform/core/Math.h"

namespace Engine {

template <class Error>
class JsonFields {
 public:
  // The JSON in `text`. A key given twice in one object, text that is not JSON and a number too
  // large for a double are refused, the first two by their place.
  static nlohmann::json parse(std::string_view text, const std::string& source) {
    if (auto repeated = findDuplicateJsonKey(text))
      throw Error(source + ": " + *repeated + ": given twice (a key may appear only once)");
    try {
      return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      throw Error(source + ": not valid JSON: " + e.what());
    } catch (const nlohmann::json::out_of_range&) {
      // The library's message names neither the field nor the line; the number itself may be long.
      const std::string at = findOutOfRangeJsonNumber(text).value_or("(a number)");
      throw Error(source + ": " + at + ": the number is too large to read (beyond +-1.8e308)");
    }
  }

  // The text of the file at `path`, at most `maxBytes` long (`what` names the kind of file in
  // messages): a missing or oversized file, a folder or a device is refused, naming the path.
  static std::string readFile(const std::string& path, std::uintmax_t maxBytes, std::string_view what) {
    try {
      return readFileLimited(path, maxBytes, what);
    } catch (const FileError& e) {
      throw Error(e.what());
    }
  }

  JsonFields(const nlohmann::json& j, std::string path, const std::string& source)
      : j_(j), path_(std::move(path)), source_(source) {
    if (!j_.is_object()) fail(path_.empty() ? "(top level)" : path_, "must be an object");
  }

  [[noreturn]] void fail(const std::string& field, const std::string& what) const {
    throw Error(source_ + ": " + field + ": " + what);
  }
  std::string field(const char* name) const { return path_.empty() ? name : path_ + "." + name; }

  // Every member must be one of `known`.
  void only(std::initializer_list<const char*> known) const {
    onlyWhere([&](const std::string& key) {
      for (const char* k : known)
        if (key == k) return true;
      return false;
    });
  }
  // Every member must be one `known(key)` accepts (for readers whose names come from a table).
  template <class Known>
  void onlyWhere(const Known& known) const {
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (!known(it.key())) fail(field(it.key().c_str()), "unknown field");
  }

  // The member, or null when it is not given.
  const nlohmann::json* child(const char* name) const { return j_.contains(name) ? &j_.at(name) : nullptr; }

  // Each typed reader leaves `out` as it is when the member is not given.
  template <class T>
  void number(const char* name, T& out, double lo, double hi) const {
    if (const nlohmann::json* v = child(name)) out = static_cast<T>(numberAt(*v, field(name), lo, hi));
  }
  // A whole number in [lo, hi]; `hi` may pass the signed range (a seed takes all 64 bits).
  template <class T>
  void integer(const char* name, T& out, long long lo, unsigned long long hi) const {
    if (const nlohmann::json* v = child(name)) out = integerAt<T>(*v, field(name), lo, hi);
  }
  void boolean(const char* name, bool& out) const {
    const nlohmann::json* v = child(name);
    if (!v) return;
    if (!v->is_boolean()) fail(field(name), "must be true or false");
    out = v->get<bool>();
  }
  enum class Empty { allowed, refused };
  void text(const char* name, std::string& out, Empty empty = Empty::allowed) const {
    const nlohmann::json* v = child(name);
    if (!v) return;
    if (!v->is_string()) fail(field(name), "must be a string");
    out = v->get<std::string>();
    if (empty == Empty::refused && out.empty()) fail(field(name), "must not be empty");
  }
  void vector(const char* name, Vector3& out, float limit) const {
    if (const nlohmann::json* v = child(name)) out = vectorAt(*v, field(name), limit);
  }

  // The same for a value `v` at the place `f` (an array's element, a key's part).
  double numberAt(const nlohmann::json& v, const std::string& f, double lo, double hi) const {
    if (!v.is_number()) fail(f, "must be a number");
    const double x = v.get<double>();
    if (!std::isfinite(x) || x < lo || x > hi) fail(f, range(format(lo), format(hi), v));
    return x;
  }
  template <class T>
  T integerAt(const nlohmann::json& v, const std::string& f, long long lo, unsigned long long hi) const {
    const auto outside = [&] { return range(std::to_string(lo), std::to_string(hi), v); };
    if (!v.is_number_integer()) {
      const char* size = wholeOutside(v, static_cast<double>(lo), static_cast<double>(hi));
      fail(f, size ? size + (": " + outside()) : "must be a whole number");
    }
    // Whole numbers past the signed range come as unsigned: read as signed they would wrap
    // (18446744073709551615 would be -1).
    if (v.is_number_unsigned()) {
      const auto u = v.get<unsigned long long>();
      if (u > hi || (lo > 0 && u < static_cast<unsigned long long>(lo))) fail(f, outside());
      return static_cast<T>(u);
    }
    const auto x = v.get<long long>();
    if (x < lo || (x > 0 && static_cast<unsigned long long>(x) > hi)) fail(f, outside());
    return static_cast<T>(x);
  }
  // [x, y, z], each within +-limit.
  Vector3 vectorAt(const nlohmann::json& v, const std::string& f, float limit) const {
    if (!v.is_array() || v.size() != 3) fail(f, "must be an array of three numbers [x, y, z]");
    const auto at = [&](std::size_t i) {
      return static_cast<float>(numberAt(v[i], f + "[" + std::to_string(i) + "]", -limit, limit));
    };
    return {at(0), at(1), at(2)};
  }

 private:
  // The value as the file gives it, so that one just past a bound does not read as the bound.
  static std::string range(const std::string& lo, const std::string& hi, const nlohmann::json& got) {
    return "must be between " + lo + " and " + hi + ", not " + got.dump();
  }
  static std::string format(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
  }

  // For a whole number outside [lo, hi] that the parser holds as floating (one past 64 bits, or
  // written as 1e20): "too large" or "too small", which is what is wrong with it, where "must be
  // a whole number" would not be. Null for every other value: the reader judges those itself.
  static const char* wholeOutside(const nlohmann::json& v, double lo, double hi) {
    if (!v.is_number_float()) return nullptr;
    const double x = v.get<double>();
    if (!std::isfinite(x) || std::trunc(x) != x) return nullptr;
    // Past 64 bits is past every whole-number setting, also where `hi` rounds up to 2^64.
    if (x > hi || x >= 0x1p64) return "too large";
    if (x < lo || x <= -0x1p63) return "too small";
    return nullptr;
  }

  const nlohmann::json& j_;
  std::string path_;
  const std::string& source_;
};

}  // namespace Engine
