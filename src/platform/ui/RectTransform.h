// Screen-space layout of a UI element: a rectangle placed inside its parent's rectangle by
// anchors (fractions of the parent, 0 at the left/bottom, 1 at the right/top) and by offsets
// of its lower-left and upper-right corners from those anchor points, in canvas units.
// A bar anchored to both sides of a container is therefore sized purely by its insets.
#pragma once

#include "platform/core/Component.h"

namespace Engine {

struct Point2 {
  float x = 0, y = 0;
};

// x, y is the lower-left corner; y grows upwards as on the canvas.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
};

class RectTransform : public Component {
 public:
  Point2 anchorMin{0.5f, 0.5f};
  Point2 anchorMax{0.5f, 0.5f};
  Point2 offsetMin{-50, -50};  // lower-left corner from the lower-left anchor point
  Point2 offsetMax{50, 50};    // upper-right corner from the upper-right anchor point

  // Left inset: distance of the left edge to the right of the left anchor.
  float leftInset() const { return offsetMin.x; }
  void setLeftInset(float v) { offsetMin.x = v; }
  // Right inset: distance of the right edge to the left of the right anchor.
  float rightInset() const { return -offsetMax.x; }
  void setRightInset(float v) { offsetMax.x = -v; }

  // Stretches over the whole parent, inset by the given margins.
  void stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);
  // A fixed-size box whose lower-left corner sits at (x, y) from the parent's lower-left corner.
  void place(float x, float y, float width, float height);

  // This rectangle inside the given parent rectangle.
  Rect rectIn(const Rect& parent) const;
  // This rectangle in canvas units: the chain of RectTransforms up to (not including) the
  // canvas whose rectangle is `canvasRect`.
  Rect canvasRect(const Rect& canvasRect) const;
  OSTREL_CLONEABLE(RectTransform)
};

// The root of a UI tree. The canvas is `referenceResolution` units high on any screen (its width
// follows the screen's aspect ratio), so layouts keep their proportions at any window size.
class Canvas : public Component {
 public:
  Point2 referenceResolution{1280, 720};
  int sortingOrder = 0;  // higher draws on top

  // The canvas rectangle and the pixels per canvas unit for a screen of this size.
  Rect rectForScreen(float screenWidth, float screenHeight) const;
  float scaleForScreen(float screenHeight) const;
  OSTREL_CLONEABLE(Canvas)
};

}  // namespace Engine
