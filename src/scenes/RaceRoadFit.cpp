/*
 * Checks a road and the race settings against each other before a race is built, and works out the
 * start spacing. FitRaceToRoad builds the road in a temporary world, checks its frames and the
 * look-ahead offsets, then converts the minimum start gap and the ranker's spread limit into whole
 * frames. From these come the largest field and the spacing for the requested riders. A failed
 * check throws an error naming the file or settings at fault; otherwise plain numbers are
 * returned, and nothing in them refers to the temporary road.
 */
#include "scenes/RaceRoadFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/World.h"
#include "race/track/Road.h"
#include "scenes/RaceScene.h"

namespace Ostrel::Scenes {

namespace {

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Tells two cases apart, since they need different repairs: all frames down means the whole loop
// runs the wrong way, some down means it folds back locally.  The test is written as !(y > 0) so
// that a vertical frame with y = 0 and a NaN count as down too. down++ runs just for such frames,
// so first keeps the earliest one.
void checkFacesUp(const Road& road, const std::string& file) {
  const int n = road.frameCount();
  int down = 0, first = -1;
  for (int i = 0; i < n; ++i)
    if (!(road.GetFrame(i).Up().y > 0) && down++ == 0) first = i;
  if (down == 0) return;
  const std::string where = "road vertex data \"" + file + "\": ";
  if (down == n)
    throw RoadDataError(
        where +
        "every frame's Up points down: the loop runs anticlockwise seen from above (the inner "
        "edge on the left of the direction of travel), so the riders would start under the "
        "road. Reverse the order of both innerVertices and outerVertices.");
  throw RoadDataError(where + std::to_string(down) + " of " + std::to_string(n) +
                      " frames face down (the first is frame " + std::to_string(first) +
                      ", Up.y = " + fixed(road.GetFrame(first).Up().y, 3) +
                      "): the road turns back on itself there, and a rider placed there would be under the "
                      "road. A race loop runs clockwise seen from above; if most of it runs the other way, "
                      "reverse the order of both innerVertices and outerVertices.");
}

// The absolute value lets offsets look behind as well as ahead under one limit. On a road of 101
// frames the limit is 101 / 2 = 50, so -50 passes and 51 is refused.
void checkLookAhead(const RaceSettings& settings, const std::string& file, int n) {
  for (size_t i = 0; i < settings.agent.lookAhead.size(); ++i) {
    const int k = settings.agent.lookAhead[i];
    if (std::abs(k) > n / 2)
      throw SettingsError(settings.source + ": agent.lookAhead[" + std::to_string(i) +
                          "]: " + std::to_string(k) + " frames reaches past half of road \"" + file + "\" (" +
                          std::to_string(n) + " frames); an offset must lie within +-" +
                          std::to_string(n / 2));
  }
}

}  // namespace

RaceRoadFit FitRaceToRoad(const std::string& text, const std::string& file, const RaceSettings& settings,
                          int riders) {
  // A world of its own: building here draws nothing from the scene's random generator and
  // leaves nothing behind in the scene when a check fails.
  Engine::World scratch;
  Road& road = scratch.createObject("Road").addComponent<Road>();
  road.vertexData = text;
  road.vertexDataName = file;
  road.Initialize();
  // Direction and look-ahead are checked before the field is measured, so a reversed road is
  // reported as such and not as a spacing problem.
  checkFacesUp(road, file);
  const int n = road.frameCount();
  checkLookAhead(settings, file, n);

  RaceRoadFit fit;
  fit.frames = n;
  fit.lapLength = LapLength(road);
  const float frameLength = fit.lapLength / static_cast<float>(n);
  // The small allowance keeps 3 m from needing 3 frames of 1.4999 m.
  const int minGap = std::max(1, static_cast<int>(std::ceil(kMinStartGap / frameLength - 0.01f)));
  // The budget is the longest start field in frames. With maxSpacingDegrees 30 and 1 degree per
  // frame it is 15; the 1e-4 keeps a quotient such as 14.99999 from being floored to 14.
  const RankerSettings& k = settings.ranker;
  const bool spreadChecks = k.checkSpacingInterval > 0;
  // With spread checks, half of the allowed arc is left for the riders to spread out in before
  // the ranker resets the field; without them the field only has to fit inside the loop.
  const int budget =
      spreadChecks ? static_cast<int>(
                         std::floor(static_cast<double>(k.maxSpacingDegrees) * 0.5 / road.Index2Deg() + 1e-4))
                   : n - 1;
  // A field has one rider more than it has gaps: a budget of 15 with minGap 2 holds 7 gaps, so 8
  // riders. One rider needs no gap and is always allowed.
  fit.maxRiders = budget >= minGap ? 1 + budget / minGap : 1;

  const int wanted = settings.road.AgentSpacing;
  // A lone rider skips the two refusals below, so a spacing under the minimum gap is accepted here
  // and raised to at least 1 frame.
  if (riders <= 1) {
    // A lone rider restarts AgentSpacing frames behind itself: keep that inside the loop.
    fit.agentSpacing = std::clamp(std::min(wanted, budget), 1, n - 1);
    return fit;
  }
  const std::string gaps =
      std::to_string(minGap) + " frame" + (minGap == 1 ? "" : "s") + " (" + fixed(kMinStartGap, 0) + " m)";
  // A spacing that is too small is refused, not widened, whereas one that is too large for the
  // field is quietly reduced at the end.
  if (wanted < minGap)
    throw SettingsError(settings.source + ": road.AgentSpacing: " + std::to_string(wanted) + " frame" +
                        (wanted == 1 ? "" : "s") + " is " +
                        fixed(static_cast<double>(wanted) * frameLength, 1) + " m on road \"" + file +
                        "\"; riders start at least " + gaps + " apart");
  if (riders > fit.maxRiders) {
    const std::string limit = spreadChecks
                                  ? "half of ranker.maxSpacingDegrees (" + fixed(k.maxSpacingDegrees, 1) +
                                        " degrees), " + std::to_string(budget) + " frames"
                                  : "the loop, " + std::to_string(budget) + " frames";
    throw SettingsError(settings.source + ": " + std::to_string(riders) + " riders do not fit on road \"" +
                        file + "\": the start field may span at most " + limit + ", with riders at least " +
                        gaps + " apart; at most " + std::to_string(fit.maxRiders) +
                        " riders race on this road");
  }
  // At least two riders get here, so the divisor is not 0, and the maxRiders check keeps the
  // result from falling below minGap: budget 15 with 8 riders gives 15 / 7 = 2. With 4 riders and
  // a wanted spacing of 10, it becomes 15 / 3 = 5.
  fit.agentSpacing = std::min(wanted, budget / (riders - 1));
  return fit;
}

}  // namespace Ostrel::Scenes
