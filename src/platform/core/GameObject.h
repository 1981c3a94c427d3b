// A named object of a world: tag, layer, active flag, a transform and owned components.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Transform.h"

namespace Engine {

// Owns its components and holds its transform by value. Both refer back to this object, so its
// address must not change: the deleted copy operations also rule out moves. Lookups pass over
// components marked destroyed, which can still be in the list.
class GameObject {
 public:
  GameObject(World& world, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  World& world() const { return *world_; }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string t) { tag_ = std::move(t); }
  bool compareTag(std::string_view t) const { return tag_ == t; }
  int layer() const { return layer_; }
  void setLayer(int l);
  // Sets the layer of this object and all its descendants.
  void setLayerRecursively(int l);

  bool activeSelf() const { return activeSelf_; }
  // True only when this object and every ancestor have their own flag on; the walk goes up to the
  // root on each call.
  bool activeInHierarchy() const;
  void setActive(bool on);
  bool persistent() const { return persistent_; }
  bool destroyed() const { return destroyed_; }

  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    // Stays valid when the list grows, since the vector moves the owning pointers and not the
    // components.
    T& ref = *c;
    attach(std::move(c));
    return ref;
  }
  // Takes ownership of a component made elsewhere (template copies).
  Component& attach(std::unique_ptr<Component> c);

  template <class T>
  T* getComponent() const {
    // Goes in the order of attachment and returns the first match. The dynamic_cast lets T be a
    // base class or an interface as well as the exact type.
    for (const auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    // The pointers do not own anything, and the list is a snapshot: components attached later are
    // not in it.
    std::vector<T*> out;
    for (const auto& c : components_)
      if (!c->destroyed_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Depth first from this object; inactive objects are skipped unless asked for.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    // An inactive object ends the search of its whole branch, because its descendants are inactive
    // too.
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = getComponent<T>()) return t;
    for (Transform* child : transform_.children())
      if (T* t = child->gameObject().getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    collectInChildren<T>(out, includeInactive);
    return out;
  }
  // This object first, then its parents.
  template <class T>
  T* getComponentInParent() const {
    // Inactive objects are searched as well; there is no active check on the way up.
    for (const Transform* t = &transform_; t; t = t->parent())
      if (T* c = t->gameObject().getComponent<T>()) return c;
    return nullptr;
  }
  // The raw list, including components marked destroyed, so a caller that walks it has to check
  // for them.
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class World;
  friend class Transform;
  template <class T>
  void collectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    // Own matches go in before those of the children, so the shared vector ends up in depth-first
    // order.
    for (T* t : getComponents<T>()) out.push_back(t);
    for (Transform* child : transform_.children())
      child->gameObject().collectInChildren<T>(out, includeInactive);
  }
  void propagateActive(bool wasActive);

  // Not owned. It is set from a reference in the constructor, so it is not null.
  World* world_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool persistent_ = false;
  bool destroyed_ = false;
  // Declared before the components so that it is destroyed after them; a component's destructor
  // can still reach the transform.
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
};

// These forwarders are defined here because they need the complete GameObject type. They
// dereference the owner without a check, so the component must be attached first.
template <class T>
T* Component::getComponent() const {
  return gameObject_->getComponent<T>();
}
template <class T>
T* Component::getComponentInChildren(bool inc) const {
  return gameObject_->getComponentInChildren<T>(inc);
}
template <class T>
std::vector<T*> Component::getComponentsInChildren(bool inc) const {
  return gameObject_->getComponentsInChildren<T>(inc);
}
template <class T>
T* Component::getComponentInParent() const {
  return gameObject_->getComponentInParent<T>();
}

}  // namespace Engine
