// Delayed calls and linear value tweens of one world. Each runs on game (scaled) time or on
// real (unscaled) time, and is either bound to an object — it dies with that object, also in
// a scene load — or bound to nothing and survives scene loads. Stepped once per frame after
// the Update hooks; callbacks may schedule or kill others freely.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/World.h"

namespace Engine {

enum class TimeBase { Game, Real };

class Tweens : public WorldSystem {
 public:
  using Handle = uint64_t;
  explicit Tweens(World& world) : world_(world) {}
  ~Tweens() override;

  // Calls `fn` once `seconds` have passed.
  Handle delayedCall(float seconds, std::function<void()> fn, GameObject* boundTo = nullptr,
                     TimeBase base = TimeBase::Game);
  // From `from` to `to` over `seconds`, linear. `onUpdate` gets the value at every frame
  // step while it runs (the last one is exactly `to`), then `onComplete` runs once.
  Handle tweenValue(float from, float to, float seconds, std::function<void(float)> onUpdate,
                    std::function<void()> onComplete = {}, GameObject* boundTo = nullptr,
                    TimeBase base = TimeBase::Game);
  void kill(Handle h);
  // Kills everything bound to `obj`.
  void killAll(const GameObject& obj);
  bool isActive(Handle h) const;
  int activeCount() const;

  void frameStep() override;
  void beforeSceneUnload() override;

 private:
  friend class TweenLink;
  struct Entry {
    Handle id;
    GameObject* bound;
    TimeBase base;
    double start, duration;
    bool isTween;
    float from, to;
    std::function<void()> call;  // delayed call body, or tween completion
    std::function<void(float)> onUpdate;
    bool dead = false;
  };
  Handle add(Entry e);
  double now(TimeBase b) const;
  void link(GameObject& obj);
  void unlink(const GameObject& obj);
  template <class F>
  void guarded(const char* what, F&& f);

  World& world_;
  std::vector<Entry> entries_;
  Handle next_ = 1;
};

// Put on a bound object so that its calls die with it however it goes (destroy, scene load,
// world end). Not something scenes add themselves.
class TweenLink : public Component {
 public:
  explicit TweenLink(Tweens* owner = nullptr) : owner_(owner) {}
  ~TweenLink() override;
  // A copied object has no calls of its own yet.
  std::unique_ptr<Component> clone() const override { return std::make_unique<TweenLink>(); }
  void OnDestroy() override;

 private:
  friend class Tweens;
  Tweens* owner_;
};

}  // namespace Engine
