// The race's rate in three forms, for the side-by-side rows of bench_race: one world stepped
// alone, K worlds in one process through the vectorised runner, and K separate processes
// (forked, started together). Rates are rider-decisions per wall second of stepping.
#pragma once

#include "scenes/RaceSettings.h"

namespace RaceBench {

double OneWorldRate(const Ostrel::Scenes::RaceSettings& settings, long steps);
double InProcessRate(const Ostrel::Scenes::RaceSettings& settings, int worlds, long steps, int threads = 0);
double ProcessesRate(const Ostrel::Scenes::RaceSettings& settings, int worlds, long steps);

// Keeps this thread (and what it starts or forks) to the first `cores` cores of its affinity mask
// while it lives, so that a row of K worlds runs on K cores. Fewer cores than asked: all of them.
class OnCores {
 public:
  explicit OnCores(int cores);
  ~OnCores();
  OnCores(const OnCores&) = delete;
  OnCores& operator=(const OnCores&) = delete;
  int cores() const { return cores_; }

 private:
  struct Mask;
  Mask* saved_;
  int cores_ = 0;
};

}  // namespace RaceBench
