// A number naming one drawable thing (a renderer, a collider the viewer shows) for the viewer's
// GPU caches. Unlike an address it is never given to a later object, so a cache entry left by a
// destroyed object cannot be taken for a new one. A copy is a new thing and gets a new number.
#pragma once

#include <atomic>
#include <cstdint>

namespace Engine {

class DrawId {
 public:
  DrawId() : value_(next()) {}
  DrawId(const DrawId&) : value_(next()) {}
  DrawId& operator=(const DrawId&) { return *this; }  // each keeps its own number
  uint64_t value() const { return value_; }

 private:
  static uint64_t next() {
    static std::atomic<uint64_t> last{0};  // worlds may be built on several threads
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  uint64_t value_;
};

}  // namespace Engine
