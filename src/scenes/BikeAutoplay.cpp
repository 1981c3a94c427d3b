/*
 * Plays the bicycle level from boot to restart without a person and reports what happened. An
 * autopilot turns the player's position into two input axes, and a scripted run steps the world
 * frame by frame while pressing menu buttons and holding those axes. Log lines, trace messages,
 * screen changes and check results go into one event list, which later checks search for triggers
 * and starts, so the order of the steps matters. A failed check is recorded and the run goes on,
 * but a wait that runs out ends the run early.
 */
#include "scenes/BikeAutoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "level/GameManager.h"
#include "level/LevelTrace.h"
#include "level/Ui_Manager.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Button.h"
#include "scenes/BicycleLevelScene.h"

namespace Ostrel::Scenes {

using Engine::Vector3;

// Sets the axes for the frames that follow, so it must be called again after each step to keep
// steering. Without a player it returns early and leaves the axes as they were.
void BikeAutopilot::update(Engine::World& world, bool followCourse) {
  Engine::GameObject* player = world.find("PlayerBicycle");
  if (!player) return;
  const std::vector<Vector3>& course = *course_;
  // Without a centre line (the reader was not passed to the level) there is nothing to follow.
  if (course.size() < 2) followCourse = false;
  const Vector3 p = player->transform().position();
  // Height is dropped so that a jump does not keep a waypoint out of reach. The loop can pass
  // several close points in one call and stops at the last index, so waypoint_ stays valid.
  while (followCourse && waypoint_ + 1 < course.size() &&
         Vector3::distance({p.x, 0, p.z}, course[waypoint_]) < 7.0f)
    ++waypoint_;
  Vector3 aim = followCourse ? course[std::min(waypoint_, course.size() - 1)] : Vector3{0, 0, 1000};
  if (!followCourse) aim.x = 0;
  // At the end of the line it rides straight on into the end wall rather than turning back.
  if (followCourse && waypoint_ + 1 >= course.size() && Vector3::distance({p.x, 0, p.z}, aim) < 7.0f)
    aim += (aim - course[course.size() - 2]).normalized() * 100.0f;
  // Taking x before z gives a heading of 0 degrees along +z and 90 along +x. The turn still needed
  // is divided by 20: 10 degrees off steers at 0.5, and 20 or more gives full lock.
  const float want = std::atan2(aim.x - p.x, aim.z - p.z) * Engine::Mathf::Rad2Deg;
  const float steer = Engine::Mathf::clamp(
      Engine::Mathf::deltaAngle(player->transform().eulerAngles().y, want) / 20.0f, -1.0f, 1.0f);
  // Keeps pedalling to the end wall: the companion's reader takes the same forward axis.
  world.input().setAxis("Vertical", 1.0f);
  world.input().setAxis("Horizontal", steer);
}

namespace {

class Run {
 public:
  // Both sinks are set before the scenes are registered, so messages from loading are recorded
  // too. The course reader goes in as a level extension and so runs once the areas, and with them
  // the centre line, are built.
  Run(const BikeSettings& s, uint64_t seed) : world_(seed) {
    world_.log().setSink([this](Engine::LogLevel, std::string_view line) { note("log", std::string(line)); });
    world_.system<LevelTrace>().sink = [this](const std::string& kind, const std::string& detail) {
      note(kind, detail);
    };
    RegisterBikeScenes(world_, s, {autopilot_.courseReader()});
  }

  // The limit is stored first because every until() call tests it. The result is marked as passed
  // only at the very end, and only if no check failed on the way.
  BikeAutoplayResult go(double limit) {
    limit_ = limit;
    // 1. Boot: the level comes up in the menu state.
    if (!until([&] { return levelUp() && screen("MainMenu"); }, 5, "the level loads with the main menu"))
      return end();
    check(player() && player()->isKinematic(), "the player bicycle is frozen in the menu");
    wait(1.0);
    check(player() && player()->isKinematic(), "the player bicycle stays frozen until start");
    // 2. Start and ride until the companion has finished and the continue screen is up.
    press("MainMenu/StartButton");
    check(!screen("MainMenu"), "the start button hides the main menu");
    check(player() && !player()->isKinematic(), "the start button releases the player bicycle");
    if (!until(
            [&] {
              // The axes are set after the frame has been stepped, so they act on the next one.
              // They stay set when the wait ends, which is why release() follows.
              ride(true);
              return screen("ContinueUi");
            },
            240, "the companion finishes"))
      return end();
    check(sawTrigger("FinishZone <- CompanionBicycle"), "the finish zone saw the companion");
    // This has to come before the fail zone ride below, since sawTrigger() searches every event
    // since the run began.
    check(!sawTrigger("FailZone_Below <- PlayerBicycle") && !sawTrigger("FailZone_Bend <- PlayerBicycle") &&
              !screen("FailedUi"),
          "no fail zone on the ridden course");
    release();
    wait(0.5);
    // 3. Continue: the level reloads and the attempt restarts 2 s of real time later.
    restartCheck("ContinueUi/ContinueButton");
    // 4. Ride straight on past the first bend into a fail zone.
    autopilot_.reset();
    if (!until(
            [&] {
              ride(false);
              return screen("FailedUi");
            },
            120, "the player rides into a fail zone"))
      return end();
    check(player() && player()->isKinematic(), "the fail zone freezes the player bicycle");
    release();
    wait(0.5);
    restartCheck("FailedUi/ContinueButton");
    result_.passed = result_.failures.empty();
    return end();
  }

 private:
  void note(const std::string& kind, const std::string& detail) {
    result_.events.push_back({world_.time().time(), world_.time().unscaledTime(), kind, detail});
  }
  // Does not stop the run; the text lands in the event list either way and in failures only when
  // the check fails.
  void check(bool ok, const std::string& what) {
    note("check", (ok ? "ok: " : "FAILED: ") + what);
    if (!ok) result_.failures.push_back(what);
  }
  BikeAutoplayResult end() {
    result_.frames = world_.time().frameCount();
    return result_;
  }

  // Looked up afresh on each call, because a level reload replaces the objects and a kept pointer
  // would dangle.
  Engine::Rigidbody* player() {
    Engine::GameObject* p = world_.find("PlayerBicycle");
    return p ? p->getComponent<Engine::Rigidbody>() : nullptr;
  }
  bool levelUp() const {
    return world_.activeSceneIndex() == kBicycleLevelScene && GameManager::instance &&
           !world_.hasPendingSceneLoad();
  }
  // Any name other than the first two yields the failed screen.
  Engine::GameObject* screenObject(const char* name) {
    if (!Ui_Manager::instance) return nullptr;
    Ui_Manager& m = *Ui_Manager::instance;
    const std::string n = name;
    return n == "MainMenu" ? m.mainMenuObj : n == "ContinueUi" ? m.ContinueUi : m.FailedUi;
  }
  bool screen(const char* name) {
    Engine::GameObject* o = screenObject(name);
    return o && o->activeSelf();
  }
  bool sawTrigger(const std::string& what) const {
    for (const auto& e : result_.events)
      if (e.kind == "trigger" && e.detail == what) return true;
    return false;
  }

  // One frame, with the screens' changes and scene loads noted.
  void frame() {
    world_.step();
    observe();
  }
  // Notes changes only, by comparing with the state stored last time. It also runs straight after
  // a button click, so a screen the click hides is noted before the next frame.
  void observe() {
    for (const char* s : {"MainMenu", "ContinueUi", "FailedUi"}) {
      const bool on = screen(s);
      bool& was = s[0] == 'M' ? menu_ : s[0] == 'C' ? cont_ : failed_;
      if (on != was) note(on ? "screen shown" : "screen hidden", s);
      was = on;
    }
    if (GameManager::instance != lastManager_) {
      lastManager_ = GameManager::instance;
      if (lastManager_) note("scene", "level loaded (new GameManager)");
    }
  }
  // Steps at least one frame before testing the condition, unless the limit has already been
  // reached. Time is game time, and limit_ is an absolute point on that clock: with a limit of
  // 100, a 240 s wait begun at 10 gives up at 100.
  bool until(const std::function<bool()>& done, double seconds, const std::string& what) {
    const double stop = world_.time().time() + seconds;
    while (world_.time().time() < stop && world_.time().time() < limit_) {
      frame();
      if (done()) {
        check(true, what);
        return true;
      }
    }
    check(false, what + " (within " + Engine::formatFloat(static_cast<float>(seconds)) + " s)");
    return false;
  }
  void wait(double seconds) {
    // The small margin absorbs rounding in the summed frame times, which could otherwise cost one
    // extra frame.
    const double stop = world_.time().unscaledTime() + seconds - 1e-6;
    while (world_.time().unscaledTime() < stop) frame();
  }
  void ride(bool followCourse) { autopilot_.update(world_, followCourse); }
  void release() {
    world_.input().setAxis("Vertical", 0);
    world_.input().setAxis("Horizontal", 0);
  }
  void press(const std::string& path) {
    Engine::GameObject* ui = Ui_Manager::instance ? &Ui_Manager::instance->gameObject() : nullptr;
    // The path is split at its first slash: the screen is sought under the Ui_Manager object, then
    // the button under that screen.
    Engine::Transform* t = ui ? ui->transform().find(path.substr(0, path.find('/'))) : nullptr;
    if (t) t = t->find(path.substr(path.find('/') + 1));
    Engine::Button* b = t ? t->gameObject().getComponent<Engine::Button>() : nullptr;
    note("press", path);
    if (!b) return check(false, "button " + path + " exists");
    b->click();
    observe();
  }

  // Presses a continue button and checks the restart that follows.
  void restartCheck(const std::string& button) {
    GameManager* before = GameManager::instance;
    const double pressedAt = world_.time().unscaledTime();
    // Counted before the press, so that only a start caused by it ends the loop below.
    const size_t startsBefore = countStarts();
    press(button);
    check(!screen("ContinueUi") && !screen("FailedUi"), "continue hides both screens");
    bool reloaded = false, frozenAfterReload = false, menuSeen = false;
    while (countStarts() == startsBefore && world_.time().unscaledTime() < pressedAt + 3.0) {
      frame();
      if (GameManager::instance && GameManager::instance != before && !reloaded) reloaded = true;
      // Counts only once a new manager exists; the bicycle may already be frozen from before the
      // press.
      if (reloaded && player() && player()->isKinematic()) frozenAfterReload = true;
      menuSeen = menuSeen || screen("MainMenu");
    }
    const double startedAfter = world_.time().unscaledTime() - pressedAt;
    check(reloaded, "the level scene reloads");
    check(frozenAfterReload, "the player bicycle is frozen again after the reload");
    check(countStarts() > startsBefore, "StartGame runs again");
    // A start seen 2.02 s after the press passes and one at 2.03 s fails. If no start comes, the
    // loop ends at about 3 s and this check fails as well.
    check(std::abs(startedAfter - 2.0) <= 0.021, "the attempt restarts 2 s of real time after the press (" +
                                                     Engine::formatFloat(static_cast<float>(startedAfter)) +
                                                     " s)");
    check(!menuSeen && !screen("MainMenu"), "the main menu stays hidden on restart");
    frame();
    check(player() && !player()->isKinematic(), "the player bicycle is released again");
  }
  size_t countStarts() const {
    size_t n = 0;
    for (const auto& e : result_.events) n += e.kind == "StartGame";
    return n;
  }

  // The result outlives the world: components may still log while the world goes.
  BikeAutoplayResult result_;
  Engine::World world_;
  BikeAutopilot autopilot_;
  // Only compared and tested for null, never dereferenced, so it may outlive the manager it points
  // to.
  GameManager* lastManager_ = nullptr;
  bool menu_ = false, cont_ = false, failed_ = false;
  double limit_ = 600;
};

}  // namespace

BikeAutoplayResult RunBikeAutoplay(const BikeSettings& settings, uint64_t seed, double gameTimeLimit) {
  Run run(settings, seed);
  return run.go(gameTimeLimit);
}

}  // namespace Ostrel::Scenes
