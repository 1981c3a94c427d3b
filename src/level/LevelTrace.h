// What happened in a level run, for scripted runs and tests to read: the flow and the
// triggers note their events here when a world carries a LevelTrace; otherwise nothing is kept.
#pragma once

#include <functional>
#include <string>

#include "platform/core/World.h"

class LevelTrace : public Engine::WorldSystem {
 public:
  explicit LevelTrace(Engine::World&) {}
  std::function<void(const std::string& kind, const std::string& detail)> sink;
  // Notes an event if `world` has a trace with a sink.
  static void note(Engine::World& world, const std::string& kind, const std::string& detail = {});
};
