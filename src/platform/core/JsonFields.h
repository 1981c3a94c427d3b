// The walk over one JSON object that every settings reader shares: a member's path for messages,
// and a check that every member is one the reader knows, so a misspelt field is an error instead
// of a silently ignored value. `Error` is the reader's own exception (constructed from a message).
// Header-only; its users link nlohmann_json themselves.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace Engine {

template <class Error>
class JsonFields {
 public:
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
    for (auto it = j_.begin(); it != j_.end(); ++it) {
      bool ok = false;
      for (const char* k : known) ok = ok || it.key() == k;
      if (!ok) fail(field(it.key().c_str()), "unknown field");
    }
  }

 protected:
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
