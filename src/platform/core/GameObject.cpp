/*
 * Carries active and enabled changes from objects to their components and leaves the awake, enable
 * and disable calls to the world. A component reaches the world and the transform through the
 * object that owns it, so those accessors need the link that attach sets. Switching an object
 * walks down the transform tree and stops wherever the effective state has not changed.
 */
#include "platform/core/GameObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"

namespace Engine {

// --- Component ---

Transform& Component::transform() const { return gameObject_->transform(); }
World& Component::world() const { return gameObject_->world(); }
const std::string& Component::name() const { return gameObject_->name(); }

bool Component::isActiveAndEnabled() const { return enableDelivered_; }

void Component::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // Before attachment only the flag is kept, as there is no world to tell yet.
  if (!gameObject_) return;
  if (on)
    world().enable(*this);
  else
    world().disable(*this);
}

std::unique_ptr<Component> Component::clone() const {
  throw ConfigError(typeName() + " cannot be copied from a template");
}

std::string Component::typeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // With a null buffer the demangler returns malloc memory, hence free; on failure it returns
  // null, which free accepts.
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : mangled;
  std::free(d);
  return out;
}

// --- GameObject ---

GameObject::GameObject(World& world, std::string name)
    : world_(&world), name_(std::move(name)), transform_(*this) {}

void GameObject::setLayer(int l) {
  if (l < 0 || l > 31) throw ConfigError("layer " + std::to_string(l) + " is outside 0..31");
  layer_ = l;
  transform_.touch();  // colliders pick up the new filter
}

void GameObject::setLayerRecursively(int l) {
  // Throws on a bad number before anything changes, so the tree is never left half updated.
  setLayer(l);
  for (Transform* c : transform_.children()) c->gameObject().setLayerRecursively(l);
}

bool GameObject::activeInHierarchy() const {
  for (const Transform* t = &transform_; t; t = t->parent())
    if (!t->gameObject().activeSelf_) return false;
  return true;
}

void GameObject::setActive(bool on) {
  if (on == activeSelf_) return;
  // Must be read before the flag flips. Under an inactive parent it is false both times, so
  // nothing is delivered.
  bool was = activeInHierarchy();
  activeSelf_ = on;
  propagateActive(was);
}

void GameObject::propagateActive(bool wasActive) {
  bool now = activeInHierarchy();
  if (now == wasActive) return;
  // Descendants whose own flag is off keep their state; the rest follow.
  for (auto& c : components_) {
    if (c->destroyed_) continue;
    if (now) {
      if (!c->awoken_) world_->awake(*c);
      world_->enable(*c);
    } else {
      world_->disable(*c);
    }
  }
  for (Transform* child : transform_.children()) {
    GameObject& g = child->gameObject();
    // A child whose own flag is on shared this object's old effective state, so wasActive holds
    // for it too.
    if (g.activeSelf_) g.propagateActive(wasActive);
  }
}

Component& GameObject::attach(std::unique_ptr<Component> c) {
  c->gameObject_ = this;
  // Taken before the move empties the pointer; the owner is set before registration so the world
  // can reach it.
  Component& ref = *c;
  components_.push_back(std::move(c));
  world_->registerComponent(ref);
  return ref;
}

}  // namespace Engine
