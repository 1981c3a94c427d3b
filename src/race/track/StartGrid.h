// A start grid behind the start line: two abreast, rows a fixed distance apart, the front row
// just behind the line. Slot 0 is the pole (front row, inner side), slot 1 beside it, slot 2
// behind slot 0, and so on.
#pragma once

#include <string>

#include "race/track/Road.h"

namespace Ostrel {

struct GridSlot {
  int frame = 0;      // frames from the start line (negative: behind it)
  float lateral = 0;  // m along the frame's Right axis (positive towards the inner edge)
};

struct StartGrid {
  float firstRow = 4.0f;     // m from the start line to the front row
  float rowGap = 8.0f;       // m between rows: a motorcycle and a little braking room
  float sideOffset = 0.35f;  // of the half width, either side of the centre line
  // The grid may reach at most this share of the lap behind the line, so the field starts
  // together and the back row is not at the far end of the loop.
  float maxShareOfLap = 0.1f;

  // Slot `k` (0-based) on a built road whose start line is cross-section `lineFrame`.
  GridSlot Slot(const Road& road, int lineFrame, int k) const;
  // The most slots this road takes (at least 1).
  int MaxSlots(float lapLength) const;
};

}  // namespace Ostrel
