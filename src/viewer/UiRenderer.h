// Draws the world's UI canvases with ImGui: images as filled rectangles, texts with their
// alignment, buttons that report clicks; a hidden CanvasGroup leaves out its whole subtree.
// Clicks run after the drawing, so a listener may change the UI freely.
#pragma once

#include <vector>

#include "platform/ui/RectTransform.h"

struct ImFont;

namespace Engine {

class World;
class Button;
class GameObject;

class UiRenderer {
 public:
  // `font` is the font texts are drawn with (scaled to each text's size).
  explicit UiRenderer(ImFont* font) : font_(font) {}
  void draw(World& world, float screenWidth, float screenHeight);

 private:
  void drawTree(GameObject& o, const Rect& parent);
  void toScreen(const Rect& r, float& x0, float& y0, float& x1, float& y1) const;
  ImFont* font_;
  float scale_ = 1, screenH_ = 0;
  std::vector<Button*> clicked_;
};

}  // namespace Engine
