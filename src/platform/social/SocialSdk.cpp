/*
 * Holds an initialisation callback with its frame number until frameStep() ticks in a later frame:
 * queued in frame 10, it runs from frame 11 on.
 */
#include "platform/social/SocialSdk.h"

namespace Engine {

void OfflineSocialSdk::init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) {
  ++initCalls_;
  pending_ = std::move(onInitComplete);
  onHide_ = std::move(onHideGame);
  queuedFrame_ = clock_();
}

void OfflineSocialSdk::tick() {
  if (!pending_ || clock_() <= queuedFrame_) return;
  if (!settings_.failInitialization) initialized_ = true;
  // Emptied before the call, so a callback that calls init() again keeps its new pending one.
  auto done = std::move(pending_);
  pending_ = nullptr;
  done();
}

Social::Social(World& world) : world_(world) { useOffline({}); }

void Social::useOffline(OfflineSdkSettings s) {
  World* w = &world_;
  sdk_ = std::make_unique<OfflineSocialSdk>([w] { return w->time().frameCount(); }, s);
}

void Social::frameStep() {
  if (auto* o = offline()) o->tick();
}

}  // namespace Engine
