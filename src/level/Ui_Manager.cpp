#include "level/Ui_Manager.h"

#include "level/GameManager.h"
#include "level/LevelTrace.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Button.h"

using Engine::require;

Ui_Manager* Ui_Manager::instance = nullptr;

void Ui_Manager::Awake() {
  world().loadScene(kLevelScene);
  require(mainMenuObj, "mainMenuObj").setActive(true);
  instance = this;
  world().dontDestroyOnLoad(gameObject());
}

void Ui_Manager::Start() {
  require(startBtn, "startBtn")
      .addListener([this] { OnStartButtonPressed(); }, "Ui_Manager.OnStartButtonPressed");
  require(continueButton, "continueButton")
      .addListener([this] { OnContinueButtonPressed(); }, "Ui_Manager.OnContinueButtonPressed");
  require(continueButton_, "continueButton_")
      .addListener([this] { OnContinueButtonPressed(); }, "Ui_Manager.OnContinueButtonPressed");
  // Asked again on purpose: the engine keeps one pending load, so the level comes up once.
  world().loadScene(kLevelScene);
}

void Ui_Manager::OnStartButtonPressed() {
  require(mainMenuObj, "mainMenuObj").setActive(false);
  require(GameManager::instance, "GameManager.instance").StartGame();
}

void Ui_Manager::OnContinueButtonPressed() {
  require(ContinueUi, "ContinueUi").setActive(false);
  require(FailedUi, "FailedUi").setActive(false);
  // A second press while one is pending starts nothing sooner: the first one's start stays due.
  // The microsecond is the delayed calls' own slack: what they count as due is not pending.
  const double now = world().time().unscaledTime();
  if (restartDueAt_ - now <= 1e-6) restartDueAt_ = now + kRestartDelay;
  // Unbound and on real time: it must outlive the reload below and ignore the time scale.
  // It starts whichever level manager is registered when it fires; with none (the level
  // failed to come up) it reports that instead of touching a destroyed one.
  world().system<Engine::Tweens>().delayedCall(
      kRestartDelay, [] { require(GameManager::instance, "GameManager.instance").StartGame(); }, nullptr,
      Engine::TimeBase::Real);
  LevelTrace::note(world(), "reload", "level scene");
  world().loadScene(kLevelScene);
}

void Ui_Manager::ShowContinueMenu() { require(ContinueUi, "ContinueUi").setActive(true); }

void Ui_Manager::ShowFailedMainu() { require(FailedUi, "FailedUi").setActive(true); }

void Ui_Manager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

Ui_Manager::~Ui_Manager() {
  if (instance == this) instance = nullptr;
}
