/*
 * Stamps each screen with the frame it was first seen up and shows the newest one; a screen that
 * closes and reopens gets a new stamp.
 */
#include "level/ScreenOrder.h"

#include "platform/core/World.h"
#include "platform/ui/Graphic.h"

void ScreenOrder::LateUpdate() {
  // Added slots start at -1, down; stamps already there survive.
  upSince_.resize(screens.size(), -1);
  const long frame = world().time().frameCount();
  front_ = nullptr;
  long newest = -1;
  for (size_t i = 0; i < screens.size(); ++i) {
    Engine::GameObject* s = screens[i];
    const bool up = s && s->activeSelf();
    if (!up) {
      upSince_[i] = -1;
      continue;
    }
    if (upSince_[i] < 0) upSince_[i] = frame;
    if (upSince_[i] >= newest) {
      newest = upSince_[i];
      front_ = s;
    }
  }
  for (Engine::GameObject* s : screens)
    if (auto* g = s ? s->getComponent<Engine::CanvasGroup>() : nullptr) g->visible = s == front_;
}
