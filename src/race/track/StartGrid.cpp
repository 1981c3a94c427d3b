#include "race/track/StartGrid.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {

int StartGrid::MaxSlots(float lapLength) const {
  const float room = lapLength * maxShareOfLap - firstRow;
  if (room < 0) return 1;
  return 2 * (static_cast<int>(std::floor(room / rowGap)) + 1);
}

GridSlot StartGrid::Slot(const Road& road, int lineFrame, int k) const {
  const float behind = firstRow + static_cast<float>(k / 2) * rowGap;
  // Walk back from the line until the frames behind it add up to the row's distance.
  int frames = 0;
  float walked = 0;
  while (walked < behind && frames < road.frameCount()) {
    ++frames;
    walked += 2.0f * road.GetFrame(lineFrame - frames).Bounds().extents.z;
  }
  GridSlot slot;
  slot.frame = -frames;
  const float half = road.GetFrame(lineFrame - frames).Bounds().extents.x;
  slot.lateral = (k % 2 == 0 ? 1.0f : -1.0f) * sideOffset * half;
  return slot;
}

}  // namespace Ostrel
