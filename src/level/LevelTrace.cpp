/*
 * Hands an event straight to the sink during the caller's own call, or drops it.
 */
#include "level/LevelTrace.h"

void LevelTrace::note(Engine::World& world, const std::string& kind, const std::string& detail) {
  if (auto* t = world.findSystem<LevelTrace>(); t && t->sink) t->sink(kind, detail);
}
