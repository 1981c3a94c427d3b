#include "scenes/BikeView.h"

#include "level/camSwitcher.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/render/MeshRenderer.h"

namespace Ostrel::Scenes {

void BikeChaseView::Update() {
  if (world().input().getKeyDown(switchKey)) shown_ = !shown_;
  // Applied every frame: a reload brings a new chase camera at the level's own depth.
  for (camSwitcher* c : world().findObjectsOfType<camSwitcher>())
    if (c->backCamera) c->backCamera->depth = shown_ ? chaseDepth : hiddenDepth;
}

BikeChaseView& AddBikeChaseView(Engine::World& world) {
  Engine::GameObject& o = world.createObject("BikeChaseView");
  world.dontDestroyOnLoad(o);
  return o.addComponent<BikeChaseView>();
}

}  // namespace Ostrel::Scenes
