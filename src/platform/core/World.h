// One world: its objects, clocks, input, log, random generator, scenes and the systems that
// step with it (physics, agent academy, tweens). Worlds share nothing mutable, so several can
// step on different threads at once.
//
// One frame, in order:
//   1. a pending scene load;
//   2. creation hooks (Awake, OnEnable) of new components, then Start of those not started;
//   3. fixed steps accumulated from the scaled frame time, each: FixedUpdate hooks, the
//      systems' fixed step in their order (academy, then physics and its contact events);
//   4. Update hooks;  5. the systems' frame step (delayed calls, tweens);
//   6. LateUpdate hooks (cameras);  7. render (viewer only);  8. deferred destruction.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/DebugDraw.h"
#include "platform/core/GameObject.h"
#include "platform/core/Input.h"
#include "platform/core/Layers.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"

namespace Engine {

// Something that steps with the world but is not a component: physics, the academy, tweens.
class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
  // Lower runs first within a fixed step.
  virtual int fixedOrder() const { return 0; }
  virtual void fixedStep() {}
  // After the Update hooks of a frame.
  virtual void frameStep() {}
  // Before the objects of the old scene go (a scene load).
  virtual void beforeSceneUnload() {}
};

class World {
 public:
  explicit World(uint64_t seed = 1);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // --- objects ---
  GameObject& createObject(std::string name, Transform* parent = nullptr);
  // A copy of `original` and its hierarchy, with copies of its components (see clone()).
  GameObject& instantiate(const GameObject& original, Transform* parent = nullptr);
  GameObject& instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                          Transform* parent = nullptr);
  // Deferred to the end of the frame (or after `delay` seconds of game time).
  void destroy(GameObject& obj, float delay = 0);
  void destroy(Component& c, float delay = 0);
  // The object (a root) survives scene loads.
  void dontDestroyOnLoad(GameObject& obj);
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  // First active object with that name, or none.
  GameObject* find(std::string_view name) const;

  // Components of type T on objects active in the hierarchy, in creation order.
  template <class T>
  std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (Component* c : components_)
      if (!c->destroyed_ && (includeInactive || c->gameObject().activeInHierarchy()))
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
  template <class T>
  T* findObjectOfType(bool includeInactive = false) const {
    for (Component* c : components_)
      if (!c->destroyed_ && (includeInactive || c->gameObject().activeInHierarchy()))
        if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
  }

  // --- services ---
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Input& input() { return input_; }
  Log& log() { return log_; }
  Random& random() { return random_; }
  Layers& layers() { return layers_; }
  DebugDraw& debug() { return debug_; }
  // Global gravity of the physics (m/s^2).
  Vector3 gravity() const { return gravity_; }
  void setGravity(const Vector3& g) { gravity_ = g; }

  // The world's system of type T, created on first use with T(World&).
  template <class T>
  T& system() {
    // Queries ask for their system every time: a slot per type, not a map search.
    const size_t slot = systemSlot<T>();
    if (slot < systemSlots_.size() && systemSlots_[slot]) return static_cast<T&>(*systemSlots_[slot]);
    auto it = systems_.find(std::type_index(typeid(T)));
    T* found = it != systems_.end() ? static_cast<T*>(it->second.get()) : nullptr;
    if (!found) {
      auto s = std::make_unique<T>(*this);
      found = s.get();
      addSystem(std::type_index(typeid(T)), std::move(s));
    }
    if (slot >= systemSlots_.size()) systemSlots_.resize(slot + 1, nullptr);
    systemSlots_[slot] = found;
    return *found;
  }
  template <class T>
  T* findSystem() const {
    auto it = systems_.find(std::type_index(typeid(T)));
    return it == systems_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // --- scenes ---
  using SceneBuilder = std::function<void(World&)>;
  void registerScene(int buildIndex, std::string name, SceneBuilder builder);
  // Single mode: at the start of the next frame every non-persistent object goes and the
  // scene is built. A second request before then replaces the first.
  void loadScene(int buildIndex);
  int activeSceneIndex() const { return activeScene_; }
  const std::string& activeSceneName() const;
  bool hasPendingSceneLoad() const { return pendingScene_ >= 0; }

  // --- loop ---
  // One frame of `dt` real seconds.
  void frame(float dt);
  // A headless frame that lasts one fixed step (so exactly one fixed step runs at scale 1).
  void step() { frame(time_.fixedDeltaTime()); }
  // Delivers pending creation and enable hooks now (scene builders and tests).
  void flushPending();
  // Called by the viewer between LateUpdate and destruction.
  std::function<void()> onRender;
  // Asks whoever runs the frames (the viewer) to stop after this frame, as a quit menu does.
  void requestQuit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  // Runs a hook; a failure is logged as a configuration error naming the object, the
  // component and the hook, and only that hook is abandoned.
  template <class F>
  void invoke(Component& c, const char* hook, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      reportHookFailure(c, hook, e.what());
    }
  }
  void reportHookFailure(Component& c, const char* hook, const char* what);

  // Transform change stamps: every transform change raises the counter.
  uint64_t nextStamp() { return ++stampCounter_; }
  uint64_t currentStamp() const { return stampCounter_; }
  // Transforms changed by code since the last call, each once; physics drains this before a
  // step or query so it only looks at what moved.
  bool anyTouched() const { return !touched_.empty(); }
  template <class F>
  void drainTouched(F&& f) {
    for (size_t i = 0; i < touched_.size(); ++i) {
      touched_[i]->queued_ = false;
      f(*touched_[i]);
    }
    touched_.clear();
  }

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  void addSystem(std::type_index type, std::unique_ptr<WorldSystem> s);
  void registerComponent(Component& c);
  void awake(Component& c);
  void enable(Component& c);
  void disable(Component& c);
  void runStarts();
  void fixedStep();
  void forEachLive(int list, const char* hook, void (Component::*fn)());
  void processSceneLoad();
  void processDestruction();
  void destroyNow(GameObject& obj);
  GameObject& cloneInto(const GameObject& original, Transform* parent);

  Time time_;
  Input input_;
  Log log_;
  Random random_;
  Layers layers_;
  DebugDraw debug_;
  Vector3 gravity_{0, -9.81f, 0};

  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Component*> components_;  // creation order
  // Per step hook (fixed update, update, late update): the components that may have their own,
  // in creation order; remade when components come or go or one turns out to have none.
  std::vector<Component*> hookLists_[3];
  bool hookListsStale_ = true;
  bool startsPending_ = false;  // a component was enabled and may not have started
  std::vector<Component*> pendingAwake_;
  struct Timed {
    double at;
    GameObject* obj;
    Component* comp;
  };
  std::vector<Timed> pendingDestroy_;
  bool anyDestroyed_ = false;

  std::map<std::type_index, std::unique_ptr<WorldSystem>> systems_;
  std::vector<WorldSystem*> systemOrder_;
  std::vector<WorldSystem*> systemSlots_;  // by systemSlot<T>()
  static size_t nextSystemSlot();
  template <class T>
  static size_t systemSlot() {
    static const size_t slot = nextSystemSlot();
    return slot;
  }

  struct SceneEntry {
    std::string name;
    SceneBuilder build;
  };
  std::map<int, SceneEntry> scenes_;
  int activeScene_ = -1;
  int pendingScene_ = -1;
  uint64_t stampCounter_ = 0;
  std::vector<Transform*> touched_;
  bool quitRequested_ = false;
};

}  // namespace Engine
