// The walk over one JSON object that every settings reader shares: a member's path for messages,
// and a check that every member is one the reader knows, so a misspelt field is an error instead
// of a silently ignored value. `Error` is the reader's own exception (constructed from a message).
// Header-only; its users link nlohmann_json themselves.
#pragma once

#include <nlohmann/json.hpp>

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
  const nlohmann::json& j_;
  std::string path_;
  const std::string& source_;
};

}  // namespace Engine
