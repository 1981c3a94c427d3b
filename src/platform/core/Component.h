// Base of everything attached to a game object. The player loop calls the hooks; a component
// overrides only those it uses. Template look-ups are defined in GameObject.h.
#pragma once

#include <cstdint>

#include <memory>
#include <string>
#include <vector>

namespace Engine {

class GameObject;
class Transform;
class World;
class Collider;
class Rigidbody;
struct Collision;

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  World& world() const;
  // The name of the object the component is on.
  const std::string& name() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  bool isActiveAndEnabled() const;
  bool destroyed() const { return destroyed_; }

  template <class T>
  T* getComponent() const;
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
  template <class T>
  T* getComponentInParent() const;

  // A copy for an instantiated template; components that can be copied override this
  // (OSTREL_CLONEABLE). The default is a ConfigError naming the type.
  virtual std::unique_ptr<Component> clone() const;
  // Readable type name for logs.
  std::string typeName() const;

  // --- hooks ---
  virtual void Awake() {}     // once, when first created in an active object
  virtual void OnEnable() {}  // after Awake and whenever enabled again
  virtual void Start() {}     // once, before the first frame step it takes part in
  // The per-step hooks' defaults note that the type has no hook of its own, so the world stops
  // calling them (an override must not call these).
  virtual void FixedUpdate() { plainHooks_ |= PlainFixedUpdate; }  // each fixed step, before physics
  virtual void Update() { plainHooks_ |= PlainUpdate; }            // each frame
  virtual void LateUpdate() { plainHooks_ |= PlainLateUpdate; }  // each frame, after Update and delayed calls
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}

 protected:
  // Copies settings only: the copy belongs to no object until attached.
  Component(const Component& o) : enabled_(o.enabled_) {}

 private:
  friend class GameObject;
  friend class World;
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableDelivered_ = false;  // OnEnable delivered and no OnDisable since
  bool started_ = false;
  bool destroyed_ = false;
  enum : uint8_t { PlainFixedUpdate = 1, PlainUpdate = 2, PlainLateUpdate = 4 };
  uint8_t plainHooks_ = 0;  // per-step hooks found to be the defaults
};

}  // namespace Engine

// Lets instantiated templates copy a component with its copy constructor.
#define OSTREL_CLONEABLE(Type) \
  std::unique_ptr<::Engine::Component> clone() const override { return std::make_unique<Type>(*this); }
