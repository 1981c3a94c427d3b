/*
 * Resolves anchored rectangles from the outermost parent inwards, and derives the canvas size from
 * the screen height.
 */
#include "platform/ui/RectTransform.h"

#include "platform/core/GameObject.h"

namespace Engine {

void RectTransform::stretch(float left, float bottom, float right, float top) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  offsetMin = {left, bottom};
  offsetMax = {-right, -top};
}

void RectTransform::place(float x, float y, float width, float height) {
  anchorMin = {0, 0};
  anchorMax = {0, 0};
  offsetMin = {x, y};
  offsetMax = {x + width, y + height};
}

Rect RectTransform::rectIn(const Rect& p) const {
  const float x0 = p.x + p.width * anchorMin.x + offsetMin.x;
  const float y0 = p.y + p.height * anchorMin.y + offsetMin.y;
  const float x1 = p.x + p.width * anchorMax.x + offsetMax.x;
  const float y1 = p.y + p.height * anchorMax.y + offsetMax.y;
  // Nothing clamps the size: insets of 60 on both sides of a 100-wide parent give a width of -20.
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect RectTransform::canvasRect(const Rect& root) const {
  const Transform* parent = transform().parent();
  Rect p = root;
  // A parent without a RectTransform ends the chain: root is used even if an ancestor higher up
  // has one.
  if (parent)
    if (auto* prt = parent->gameObject().getComponent<RectTransform>()) p = prt->canvasRect(root);
  return rectIn(p);
}

Rect Canvas::rectForScreen(float w, float h) const {
  const float s = scaleForScreen(h);
  return {0, 0, w / s, h / s};
}

float Canvas::scaleForScreen(float h) const {
  // The fallback of 1 keeps rectForScreen from dividing by zero; 1080 pixels over 720 units give
  // 1.5.
  return referenceResolution.y > 0 && h > 0 ? h / referenceResolution.y : 1.0f;
}

}  // namespace Engine
