// The social SDK as the game uses it: an is-initialised query, initialisation that completes
// later through a callback, and the app-activation report. The world's Social system holds
// the SDK in use; by default the offline one, which completes on the next frame and can be set
// to fail (tests, and players without a network).
#pragma once

#include <functional>
#include <memory>

#include "platform/core/World.h"

namespace Engine {

class SocialSdk {
 public:
  virtual ~SocialSdk() = default;
  virtual bool isInitialized() const = 0;
  // Returns at once; `onInitComplete` runs on the main thread when initialisation ends,
  // successfully or not. `onHideGame` is told whether the game is shown while SDK screens come and go.
  virtual void init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) = 0;
  virtual void activateApp() = 0;
};

struct OfflineSdkSettings {
  bool failInitialization = false;  // initialisation ends without the SDK being initialised
  bool startInitialized = false;    // as if a previous part of the run had initialised it
};

class OfflineSocialSdk : public SocialSdk {
 public:
  // `frameClock` gives the current frame number: a completion waits for a later frame.
  explicit OfflineSocialSdk(std::function<long()> frameClock, OfflineSdkSettings s = {})
      : settings_(s), initialized_(s.startInitialized), clock_(std::move(frameClock)) {}
  bool isInitialized() const override { return initialized_; }
  void init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) override;
  void activateApp() override { ++activations_; }
  // Runs a pending completion queued in an earlier frame.
  void tick();
  int initCalls() const { return initCalls_; }
  int activations() const { return activations_; }
  OfflineSdkSettings& settings() { return settings_; }

 private:
  OfflineSdkSettings settings_;
  bool initialized_;
  std::function<void()> pending_;
  std::function<void(bool)> onHide_;
  std::function<long()> clock_;
  long queuedFrame_ = -1;
  int initCalls_ = 0, activations_ = 0;
};

class Social : public WorldSystem {
 public:
  explicit Social(World& world);
  SocialSdk& sdk() { return *sdk_; }
  // The offline SDK when that is the one in use, else none.
  OfflineSocialSdk* offline() { return dynamic_cast<OfflineSocialSdk*>(sdk_.get()); }
  void setSdk(std::unique_ptr<SocialSdk> sdk) { sdk_ = std::move(sdk); }
  // Replaces the SDK with a fresh offline one using these settings.
  void useOffline(OfflineSdkSettings s);
  void frameStep() override;

 private:
  World& world_;
  std::unique_ptr<SocialSdk> sdk_;
};

}  // namespace Engine
