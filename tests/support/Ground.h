// The flat ground the physical tests and benchmarks stand things on.
#pragma once

#include "game/GameLayers.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"

namespace Ostrel::Testing {

// A static box collider whose top face is at y = `top`, centred on `at` in x and z.
inline Engine::GameObject& groundBox(Engine::World& w, float top = 0, Engine::Vector3 size = {60, 1, 60},
                                     Engine::Vector3 at = {}, int layer = Ostrel::GameLayer::Ground,
                                     const char* name = "Ground") {
  Engine::GameObject& o = w.createObject(name);
  o.setLayer(layer);
  o.transform().setPosition({at.x, top - size.y * 0.5f, at.z});
  o.addComponent<Engine::BoxCollider>().setSize(size);
  return o;
}

}  // namespace Ostrel::Testing
