// A scene precondition that does not hold (a missing reference, an index out of range). The
// player loop catches it, logs a configuration error naming the object, component and hook,
// and abandons only that callback.
#pragma once

#include <stdexcept>
#include <string>

namespace Engine {

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The reference itself, or a ConfigError naming what is missing.
template <class T>
T& require(T* p, const char* what) {
  if (!p) throw ConfigError(std::string("missing reference: ") + what);
  return *p;
}

// Checked element access for scene-sized arrays.
template <class C>
auto& requireAt(C& c, long i, const char* what) {
  if (i < 0 || static_cast<size_t>(i) >= c.size())
    throw ConfigError(std::string("index ") + std::to_string(i) + " out of range for " + what + " of size " +
                      std::to_string(c.size()));
  return c[static_cast<size_t>(i)];
}

}  // namespace Engine
