// The race's rate in three forms, for the side-by-side rows of bench_race: one world stepped
// alone, K worlds in one process through the vectorised runner, and K separate processes
// (forked, started together). Rates are rider-decisions per wall second of stepping.
#pragma once

#include "scenes/RaceSettings.h"

namespace RaceBench {

double OneWorldRate(const Ostrel::Scenes::RaceSettings& settings, long steps);
double InProcessRate(const Ostrel::Scenes::RaceSettings& settings, int worlds, long steps);
double ProcessesRate(const Ostrel::Scenes::RaceSettings& settings, int worlds, long steps);

}  // namespace RaceBench
