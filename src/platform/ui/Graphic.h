// What a UI element shows inside its RectTransform: a filled rectangle (Image) or text (Text),
// and whether a subtree is shown at all (CanvasGroup). Pure data; the viewer draws them,
// headless runs only keep the values.
#pragma once

#include <string>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"

namespace Engine {

class Image : public Component {
 public:
  Color color = Color::white();
  OSTREL_CLONEABLE(Image)
};

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Text : public Component {
 public:
  float fontSize = 24;  // canvas units per line
  Color color = Color::white();
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1.0f;  // multiple of fontSize between line tops

  const std::string& text() const { return text_; }
  void setText(std::string s) { text_ = std::move(s); }
  OSTREL_CLONEABLE(Text)

 private:
  std::string text_;
};

// Hides a UI subtree from view without deactivating it: the viewer neither draws a hidden group
// nor lets its buttons take clicks, while the objects stay active for the code that reads them
// (a screen that is still up in the game's flow, covered by a newer one).
class CanvasGroup : public Component {
 public:
  bool visible = true;
  OSTREL_CLONEABLE(CanvasGroup)
};

}  // namespace Engine
