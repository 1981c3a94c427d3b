/*
 * Sets the clock new lines are timed from, then drops expired ones.
 */
#include "platform/core/DebugDraw.h"

#include <algorithm>

namespace Engine {

void DebugDraw::expire(double now) {
  now_ = now;
  if (lines_.empty()) return;
  std::erase_if(lines_, [now](const Line& l) { return l.until < now; });
}

}  // namespace Engine
