/*
 * Runs the object lifecycle and the frame loop of one world. New components wait in pendingAwake_,
 * get Awake and OnEnable from flushPending and Start from runStarts, and then receive their step
 * hooks through forEachLive. Destruction has two stages: destroyNow delivers the closing hooks and
 * only marks things, and processDestruction later drops the raw pointers to them and frees them.
 * That order matters because objects_ owns the objects, while components_ and the queues hold
 * plain pointers.
 */
#include "platform/core/World.h"

#include <atomic>

#include <algorithm>

#include "platform/core/ConfigError.h"

namespace Engine {

World::World(uint64_t seed) : random_(seed) {}

World::~World() {
  // Components see OnDisable/OnDestroy while every system (physics) still exists.
  for (auto& obj : objects_)
    if (!obj->transform().parent()) destroyNow(*obj);
  // Members left to themselves go in reverse order of declaration, which would free systems_
  // before objects_. The explicit clears turn that round, so component destructors still run while
  // the systems exist.
  components_.clear();
  objects_.clear();
  systemOrder_.clear();
  systemSlots_.clear();
  systems_.clear();
}

// --- objects ---

GameObject& World::createObject(std::string name, Transform* parent) {
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
  GameObject& obj = *objects_.back();
  obj.transform().touch();
  if (parent) obj.transform().setParent(parent, false);
  return obj;
}

GameObject& World::instantiate(const GameObject& original, Transform* parent) {
  return cloneInto(original, parent);
}

GameObject& World::instantiate(const GameObject& original, const Vector3& position,
                               const Quaternion& rotation, Transform* parent) {
  GameObject& copy = cloneInto(original, parent);
  copy.transform().setPositionAndRotation(position, rotation);
  return copy;
}

namespace {
// Copies of every component of a hierarchy, made before any object exists so that a
// component that cannot be copied leaves nothing behind.
struct CloneNode {
  const GameObject* source;
  std::vector<std::unique_ptr<Component>> components;
  std::vector<CloneNode> children;
};

CloneNode cloneTree(const GameObject& src) {
  CloneNode n{&src, {}, {}};
  for (const auto& c : src.components())
    if (!c->destroyed()) n.components.push_back(c->clone());
  for (Transform* child : src.transform().children()) n.children.push_back(cloneTree(child->gameObject()));
  return n;
}
}  // namespace

GameObject& World::cloneInto(const GameObject& original, Transform* parent) {
  // The snapshot is complete before the first createObject, so a parent inside the original does
  // not make the copy include itself.
  CloneNode tree = cloneTree(original);
  std::function<GameObject&(CloneNode&, Transform*)> build = [&](CloneNode& n, Transform* p) -> GameObject& {
    const GameObject& src = *n.source;
    GameObject& obj = createObject(src.name(), p);
    obj.tag_ = src.tag_;
    obj.layer_ = src.layer_;
    obj.activeSelf_ = src.activeSelf_;
    obj.transform().setLocalPosition(src.transform().localPosition());
    obj.transform().setLocalRotation(src.transform().localRotation());
    obj.transform().setLocalScale(src.transform().localScale());
    for (auto& c : n.components) obj.attach(std::move(c));
    for (auto& k : n.children) build(k, &obj.transform());
    return obj;
  };
  return build(tree, parent);
}

void World::destroy(GameObject& obj, float delay) {
  pendingDestroy_.push_back({time_.time() + delay, &obj, nullptr});
}

void World::destroy(Component& c, float delay) {
  pendingDestroy_.push_back({time_.time() + delay, nullptr, &c});
}

// The mark goes on the root because processSceneLoad looks only at roots, so the whole hierarchy
// around obj is kept.
void World::dontDestroyOnLoad(GameObject& obj) { obj.transform().root().gameObject().persistent_ = true; }

GameObject* World::find(std::string_view name) const {
  for (const auto& o : objects_)
    if (!o->destroyed_ && o->name() == name && o->activeInHierarchy()) return o.get();
  return nullptr;
}

// --- lifecycle ---

void World::registerComponent(Component& c) {
  components_.push_back(&c);
  hookListsStale_ = true;
  pendingAwake_.push_back(&c);
}

void World::awake(Component& c) {
  if (c.awoken_ || c.destroyed_) return;
  c.awoken_ = true;
  invoke(c, "Awake", [&] { c.Awake(); });
}

// Delivers OnEnable only when the component has had Awake, is enabled and sits on an active
// object. enableDelivered_ pairs the hooks: a second enable does nothing until disable has cleared
// it, and disable does nothing without an earlier enable.
void World::enable(Component& c) {
  if (c.enableDelivered_ || !c.awoken_ || c.destroyed_ || !c.enabled_ || !c.gameObject().activeInHierarchy())
    return;
  c.enableDelivered_ = true;
  if (!c.started_) startsPending_ = true;
  invoke(c, "OnEnable", [&] { c.OnEnable(); });
}

void World::disable(Component& c) {
  if (!c.enableDelivered_) return;
  c.enableDelivered_ = false;
  invoke(c, "OnDisable", [&] { c.OnDisable(); });
}

// Awake may register more components; they land in pendingAwake_ while the swapped-out batch is
// walked, and the loop repeats until the queue stays empty. Each component gets OnEnable straight
// after its own Awake, before the next one in the batch wakes.
void World::flushPending() {
  while (!pendingAwake_.empty()) {
    std::vector<Component*> batch;
    batch.swap(pendingAwake_);
    for (Component* c : batch) {
      if (c->destroyed_ || c->awoken_ || !c->gameObject().activeInHierarchy()) continue;
      awake(*c);
      enable(*c);
    }
  }
}

void World::runStarts() {
  if (!startsPending_) return;
  // Cleared before the hooks run, so a component enabled by a Start sets it again for a later
  // call.
  startsPending_ = false;
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (c->started_ || !c->enableDelivered_ || c->destroyed_) continue;
    c->started_ = true;
    invoke(*c, "Start", [&] { c->Start(); });
  }
}

// Calls one step hook on components that are started, enabled and not destroyed. The list number
// also picks a bit in plainHooks_: 0, 1 and 2 give masks 1, 2 and 4. A set bit keeps the component
// out of that list at the next rebuild.
void World::forEachLive(int list, const char* hook, void (Component::*fn)()) {
  if (hookListsStale_) {
    hookListsStale_ = false;
    for (int k = 0; k < 3; ++k) {
      hookLists_[k].clear();
      for (Component* c : components_)
        if (!(c->plainHooks_ & (1 << k))) hookLists_[k].push_back(c);
    }
  }
  // By index: a hook may create components, which only mark the lists stale.
  const std::vector<Component*>& live = hookLists_[list];
  const auto plain = static_cast<uint8_t>(1 << list);
  for (size_t i = 0; i < live.size(); ++i) {
    Component* c = live[i];
    if (!c->started_ || !c->enableDelivered_ || c->destroyed_) continue;
    invoke(*c, hook, [&] { (c->*fn)(); });
    // The bit can become set during the call; the rebuild waits for the next forEachLive instead
    // of changing live under this loop.
    if (c->plainHooks_ & plain) hookListsStale_ = true;
  }
}

void World::reportHookFailure(Component& c, const char* hook, const char* what) {
  log_.error("configuration error in " + c.gameObject().name() + " / " + c.typeName() + "." + hook + ": " +
             what);
}

// --- systems ---

size_t World::nextSystemSlot() {
  // Slot numbers are shared by all worlds in the process, which may run on different threads,
  // hence the atomic.
  static std::atomic<size_t> next{0};
  return next++;
}

void World::addSystem(std::type_index type, std::unique_ptr<WorldSystem> s) {
  WorldSystem* raw = s.get();
  systems_.emplace(type, std::move(s));
  systemOrder_.push_back(raw);
  // Stable, so systems with equal fixedOrder keep the order they were added in; orders 0, 10, then
  // 5 run as 0, 5, 10.
  std::stable_sort(systemOrder_.begin(), systemOrder_.end(),
                   [](WorldSystem* a, WorldSystem* b) { return a->fixedOrder() < b->fixedOrder(); });
}

// --- scenes ---

void World::registerScene(int buildIndex, std::string name, SceneBuilder builder) {
  scenes_[buildIndex] = {std::move(name), std::move(builder)};
}

void World::loadScene(int buildIndex) { pendingScene_ = buildIndex; }

const std::string& World::activeSceneName() const {
  static const std::string none;
  auto it = scenes_.find(activeScene_);
  return it == scenes_.end() ? none : it->second.name;
}

void World::processSceneLoad() {
  if (pendingScene_ < 0) return;
  int index = pendingScene_;
  // Cleared before the build, so a builder that calls loadScene queues a load for the next frame.
  pendingScene_ = -1;
  auto it = scenes_.find(index);
  if (it == scenes_.end()) {
    log_.error("scene " + std::to_string(index) + " is not registered");
    return;
  }
  for (WorldSystem* s : systemOrder_) s->beforeSceneUnload();
  for (auto& obj : objects_)
    if (!obj->destroyed_ && !obj->transform().parent() && !obj->persistent_) destroyNow(*obj);
  processDestruction();
  activeScene_ = index;
  it->second.build(*this);
}

// --- destruction ---

void World::destroyNow(GameObject& obj) {
  if (obj.destroyed_) return;
  // Children go first, so their OnDisable and OnDestroy run before the parent is marked.
  for (Transform* child : obj.transform().children()) destroyNow(child->gameObject());
  obj.destroyed_ = true;
  anyDestroyed_ = true;
  for (auto& c : obj.components_) {
    if (c->destroyed_) continue;
    disable(*c);
    if (c->awoken_) invoke(*c, "OnDestroy", [&] { c->OnDestroy(); });
    c->destroyed_ = true;
  }
}

void World::processDestruction() {
  if (!pendingDestroy_.empty()) {
    const double now = time_.time();
    std::vector<Timed> due;
    // Future entries move to the front and due ones to the back, both in request order: at now =
    // 5, times 7, 4, 5 split into 7 kept and 4, 5 due. The due ones get their own vector because
    // hooks below may queue more.
    auto split = std::stable_partition(pendingDestroy_.begin(), pendingDestroy_.end(),
                                       [now](const Timed& t) { return t.at > now; });
    due.assign(split, pendingDestroy_.end());
    pendingDestroy_.erase(split, pendingDestroy_.end());
    for (const Timed& t : due) {
      if (t.obj) {
        destroyNow(*t.obj);
      } else if (t.comp && !t.comp->destroyed_) {
        disable(*t.comp);
        if (t.comp->awoken_) invoke(*t.comp, "OnDestroy", [&] { t.comp->OnDestroy(); });
        t.comp->destroyed_ = true;
        anyDestroyed_ = true;
      }
    }
  }
  if (!anyDestroyed_) return;
  anyDestroyed_ = false;
  // Drop every pointer to what goes, then free it.
  auto gone = [](Component* c) { return c->destroyed_; };
  std::erase_if(components_, gone);
  hookListsStale_ = true;
  std::erase_if(pendingAwake_, gone);
  std::erase_if(touched_, [](Transform* t) { return t->gameObject().destroyed_; });
  // A request due later may name something that has just gone, and would dangle once it is freed.
  std::erase_if(pendingDestroy_, [](const Timed& t) {
    return (t.obj && t.obj->destroyed_) || (t.comp && t.comp->destroyed_);
  });
  for (auto& obj : objects_) {
    if (obj->destroyed_) {
      // Links are cut before objects_ lets go of the objects, so no surviving transform keeps a
      // pointer to a freed one.
      obj->transform().detach();
      for (Transform* child : obj->transform().children_) child->parent_ = nullptr;
      obj->transform().children_.clear();
    } else {
      std::erase_if(obj->components_, [](const std::unique_ptr<Component>& c) { return c->destroyed_; });
    }
  }
  std::erase_if(objects_, [](const std::unique_ptr<GameObject>& o) { return o->destroyed_; });
}

// --- loop ---

void World::fixedStep() {
  time_.inFixedStep_ = true;
  time_.fixedTime_ += time_.fixedDeltaTime_;
  forEachLive(0, "FixedUpdate", &Component::FixedUpdate);
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->fixedStep();
  ++time_.fixedStepCount_;
  time_.inFixedStep_ = false;
}

void World::frame(float dt) {
  ++time_.frameCount_;
  time_.unscaledDeltaTime_ = dt;
  time_.unscaledTime_ += dt;
  input_.beginFrame(dt);
  debug_.expire(time_.time_);

  // The scene load comes first so that the new scene's components get their creation hooks and
  // Start in this same frame, before its fixed steps.
  processSceneLoad();
  flushPending();
  runStarts();

  const float scaled = std::min(dt, time_.maximumDeltaTime_) * time_.timeScale_;
  time_.deltaTime_ = scaled;
  time_.accumulator_ += scaled;
  const double fixed = time_.fixedDeltaTime_;
  // With a fixed step of 0.02, a scaled frame of 0.05 runs two steps and leaves 0.01 for the next
  // frame. The 1e-9 margin counts a step that rounding left just short; it can push the
  // accumulator slightly below zero, which the clamp below removes. A fixed step of zero or less
  // runs none instead of looping forever.
  while (fixed > 0 && time_.accumulator_ >= fixed - 1e-9) {
    time_.accumulator_ -= fixed;
    fixedStep();
  }
  if (time_.accumulator_ < 0) time_.accumulator_ = 0;
  time_.time_ += scaled;

  forEachLive(1, "Update", &Component::Update);
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->frameStep();
  forEachLive(2, "LateUpdate", &Component::LateUpdate);
  if (onRender) onRender();
  processDestruction();
}

}  // namespace Engine
