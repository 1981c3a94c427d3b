#include "platform/tween/Tweens.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/core/GameObject.h"

namespace Engine {

namespace {
// Clock sums of many small frame times drift by a few ulps; a call due "now" must still fire.
constexpr double kDueSlack = 1e-6;
}  // namespace

Tweens::~Tweens() {
  for (auto& o : world_.objects())
    if (auto* l = o->getComponent<TweenLink>()) l->owner_ = nullptr;
}

double Tweens::now(TimeBase b) const {
  return b == TimeBase::Real ? world_.time().unscaledTime() : world_.time().time();
}

Tweens::Handle Tweens::add(Entry e) {
  e.id = next_++;
  if (e.bound) link(*e.bound);
  entries_.push_back(std::move(e));
  return entries_.back().id;
}

Tweens::Handle Tweens::delayedCall(float seconds, std::function<void()> fn, GameObject* boundTo,
                                   TimeBase base) {
  return add({0, boundTo, base, now(base), std::max(0.0f, seconds), false, 0, 0, std::move(fn), {}});
}

Tweens::Handle Tweens::tweenValue(float from, float to, float seconds, std::function<void(float)> onUpdate,
                                  std::function<void()> onComplete, GameObject* boundTo, TimeBase base) {
  return add({0, boundTo, base, now(base), std::max(0.0f, seconds), true, from, to, std::move(onComplete),
              std::move(onUpdate)});
}

void Tweens::kill(Handle h) {
  for (auto& e : entries_)
    if (e.id == h) e.dead = true;
}

void Tweens::killAll(const GameObject& obj) {
  for (auto& e : entries_)
    if (e.bound == &obj) e.dead = true;
}

bool Tweens::isActive(Handle h) const {
  return std::any_of(entries_.begin(), entries_.end(), [h](const Entry& e) { return e.id == h && !e.dead; });
}

int Tweens::activeCount() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.dead; }));
}

void Tweens::link(GameObject& obj) {
  if (!obj.getComponent<TweenLink>()) obj.addComponent<TweenLink>(this);
}

void Tweens::unlink(const GameObject& obj) {
  for (auto& e : entries_)
    if (e.bound == &obj) {
      e.dead = true;
      e.bound = nullptr;  // the object is going: never touch it again
    }
}

void Tweens::beforeSceneUnload() {
  // Everything bound to an object of the old scene goes with it; unbound calls stay.
  for (auto& e : entries_)
    if (!e.dead && e.bound && !e.bound->transform().root().gameObject().persistent()) e.dead = true;
}

template <class F>
void Tweens::guarded(const char* what, F&& f) {
  // A failing callback (a scene reference gone) is a configuration error of that call only.
  try {
    f();
  } catch (const std::exception& e) {
    world_.log().error(std::string("configuration error in ") + what + ": " + e.what());
  }
}

void Tweens::frameStep() {
  // Index loop: callbacks may append entries (they run from the next frame step on).
  const size_t count = entries_.size();
  for (size_t i = 0; i < count; ++i) {
    if (entries_[i].dead) continue;
    const double t = now(entries_[i].base) - entries_[i].start;
    const double dur = entries_[i].duration;
    const bool done = t + kDueSlack >= dur;
    if (entries_[i].isTween && entries_[i].onUpdate) {
      const float f = done || dur <= 0 ? 1.0f : static_cast<float>(t / dur);
      const float value = done ? entries_[i].to : Mathf::lerp(entries_[i].from, entries_[i].to, f);
      auto update = entries_[i].onUpdate;  // the vector may grow while it runs
      guarded("tween update", [&] { update(value); });
      if (entries_[i].dead) continue;  // killed by its own update
    }
    if (!done) continue;
    entries_[i].dead = true;
    auto call = std::move(entries_[i].call);
    if (call) guarded(entries_[i].isTween ? "tween completion" : "delayed call", call);
  }
  std::erase_if(entries_, [](const Entry& e) { return e.dead; });
}

TweenLink::~TweenLink() {
  if (owner_) owner_->unlink(gameObject());
}

void TweenLink::OnDestroy() {
  if (owner_) owner_->unlink(gameObject());
  owner_ = nullptr;
}

}  // namespace Engine
