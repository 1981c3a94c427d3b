// The trigger zones with real bodies entering real trigger volumes.
#include <gtest/gtest.h>

#include <map>

#include "game/GameLayers.h"
#include "level/AnimationTriggers.h"
#include "level/FailTrigger.h"
#include "level/Follow_Script.h"
#include "level/GiveBoost.h"
#include "level/MakeItJump.h"
#include "level/SkidTrigger.h"
#include "level/Ui_Manager.h"
#include "level/controlHub.h"
#include "platform/animation/Animator.h"
#include "platform/bicycle/BicycleController.h"
#include "platform/core/World.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/effects/TrailRenderer.h"
#include "platform/navigation/NavMeshAgent.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/splines/BezierSpline.h"
#include "platform/splines/SplineWalker.h"

namespace {

using Engine::GameObject;
using Engine::Vector3;
namespace Layer = Engine::Layer;

// The log capture is built from the world's log, so the world has to be declared first. Members
// are destroyed in reverse order, which also removes the capture while the world still exists.
struct Zones {
  Engine::World w;
  Engine::LogCapture log{w.log()};
  // Screens and a menu manager that is never woken (its object stays inactive): the zones
  // reach it through its instance only.
  GameObject& continueUi = w.createObject("ContinueUi");
  GameObject& failedUi = w.createObject("FailedUi");
  Ui_Manager* menus = nullptr;
  Zones() {
    Ostrel::GameLayer::registerLayerNames(w.layers());  // the zones know the bicycles by layer name
    GameObject& m = w.createObject("Menus");
    m.setActive(false);
    menus = &m.addComponent<Ui_Manager>();
    menus->ContinueUi = &continueUi;
    menus->FailedUi = &failedUi;
    continueUi.setActive(false);
    failedUi.setActive(false);
    // The instance pointer is static and is set by hand, because the inactive menu object is not
    // woken to do it. The triggers reach the menus of the Zones built last, so a test keeps one
    // alive at a time and builds a fresh one per case.
    Ui_Manager::instance = menus;
  }
  // Each bicycle waits at its own place, away from the zones and the others.
  std::map<GameObject*, Vector3> home;
  // With controller false the object is a bicycle by tag, layer and body alone. Tests use that
  // where the missing controller is the point, or where pedalling could disturb a speed they set.
  GameObject& bike(const char* name, const char* tag, int layer, bool controller = true) {
    GameObject& b = w.createObject(name);
    b.setTag(tag);
    b.setLayer(layer);
    // The right side is evaluated before home[&b] adds its entry, so the count excludes the new
    // bicycle: the first waits at x = 0, the second at x = 10, both 50 m behind the origin, where
    // the zones stand.
    home[&b] = {10.0f * static_cast<float>(home.size()), 0, -50};
    b.transform().setPosition(home[&b]);
    auto& rb = b.addComponent<Engine::Rigidbody>();
    rb.setMass(80);
    // There is no ground in these worlds, so with gravity on a bicycle would fall away during the
    // waits of several seconds.
    rb.setUseGravity(false);
    b.addComponent<Engine::SphereCollider>().setRadius(0.4f);
    if (controller) {
      auto& c = b.addComponent<Engine::BicycleController>();
      // The base value that the boost and finish tests count from: 10 rises to 15 and 20 under
      // boosts and runs down to 0 at the finish.
      c.pedallingPower = 10;
      c.groundMask = Ostrel::GameLayer::BicycleGroundMask;
    }
    return b;
  }
  // The box is centred on the given place and reaches 2 m sideways, 1.5 m up and down and 1 m
  // along z. A bicycle of radius 0.4 m therefore first touches a zone at the origin when its
  // centre is at z = -1.4. Being a trigger, the box reports the contact without pushing the body.
  GameObject& zone(const char* name, const Vector3& at) {
    GameObject& z = w.createObject(name);
    z.transform().setPosition(at);
    auto& c = z.addComponent<Engine::BoxCollider>();
    c.setSize({4, 3, 2});
    c.setIsTrigger(true);
    return z;
  }
  // Into the zone (one step), then back out (one step), so the next entry counts again.
  void enter(GameObject& b, GameObject& z) {
    // The bicycle must come from bike(): its Rigidbody is used unchecked, and home[&b] would
    // quietly add an entry for an unknown object. Afterwards the clock stands one 0.02 s step past
    // the entry, which is why callers subtract 0.02 to get the entry time.
    b.getComponent<Engine::Rigidbody>()->setPosition(z.transform().position());
    w.step();
    b.getComponent<Engine::Rigidbody>()->setPosition(home[&b]);
    w.step();
  }
  // Stops at the first step whose time reaches t, with a microsecond of tolerance for the rounding
  // in summed 0.02 s steps; without it a wait could run one step too long. A time already past
  // runs no step, so times must be asked for in rising order.
  void untilTime(double t) {
    while (w.time().time() < t - 1e-6) w.step();
  }
  Engine::ParticleSystem& particles(const char* name) {
    auto& p = w.createObject(name).addComponent<Engine::ParticleSystem>();
    p.playOnAwake = false;
    return p;
  }
};

// A boost adds 5 to the pedalling power and takes back its own 5 four seconds later, instead of
// restoring a remembered value. Two overlapping boosts thus go 10, 15, 20, 15, 10, and the second
// entry does not prolong the first.
TEST(BoostPad, BoostsStackAndEachEndsFourSecondsAfterItsOwnEntry) {
  Zones z;
  GameObject& player = z.bike("Player", "Player", Ostrel::GameLayer::Player);
  auto& bike = *player.getComponent<Engine::BicycleController>();
  GameObject& pad = z.zone("Pad", {0, 0, 0});
  auto& boost = pad.addComponent<GiveBoost>();
  boost.glowPart = &z.particles("Glow");
  // The glow has to be running beforehand, or the later check that the pad stopped it would pass
  // without the pad doing anything.
  boost.glowPart->play();
  boost.hitPart = &z.particles("Hit");
  boost.boostParticles = &z.particles("Boost");
  auto& trail = z.w.createObject("Trail").addComponent<Engine::TrailRenderer>();
  boost.boostTrails = {&trail};
  z.w.step();

  z.enter(player, pad);
  const double first = z.w.time().time() - 0.02;  // the entry came in the step before the exit
  EXPECT_FLOAT_EQ(bike.pedallingPower, 15);
  EXPECT_FALSE(boost.glowPart->isEmitting());
  EXPECT_TRUE(boost.hitPart->isEmitting());
  EXPECT_TRUE(boost.boostParticles->isEmitting());
  EXPECT_TRUE(trail.emitting());
  EXPECT_EQ(z.log.texts(), std::vector<std::string>{"Hit Player"});
  z.untilTime(first + 1);
  // The wait ends at first + 1 and the entry comes in the next step, so second is first + 1.02.
  z.enter(player, pad);
  const double second = z.w.time().time() - 0.02;
  EXPECT_FLOAT_EQ(bike.pedallingPower, 20);
  struct Check {
    double at;
    float power;
  };
  // The checks bracket both endings: still boosted 0.04 s before the four seconds are up, back
  // down 0.02 s after. The last one, eight seconds after the second entry, shows that nothing is
  // subtracted twice.
  for (const Check c : {Check{first + 3.96, 20}, Check{first + 4.02, 15}, Check{second + 3.96, 15},
                        Check{second + 4.02, 10}, Check{second + 8, 10}}) {
    z.untilTime(c.at);
    EXPECT_FLOAT_EQ(bike.pedallingPower, c.power) << "at " << c.at - first << " s";
  }
  // Trail and particles are checked once both boosts have run out, when no boost is left to keep
  // them going.
  EXPECT_FALSE(trail.emitting());
  EXPECT_FALSE(boost.boostParticles->isEmitting());
}

// The boost trail's points: recorded only while emitting and once the object has moved far
// enough, gone after `time`, and their storage kept for the next boost.
TEST(BoostTrail, RecordsWhileEmittingAndDropsOldPoints) {
  Engine::World w;
  GameObject& o = w.createObject("Trail");
  auto& trail = o.addComponent<Engine::TrailRenderer>();
  // 0.1 s is five steps, so the six moves made after emission stops (0.12 s) outlast the youngest
  // point.
  trail.time = 0.1f;
  auto moveBy = [&](float dz) {
    o.transform().setPosition(o.transform().position() + Vector3{0, 0, dz});
    w.step();
  };
  moveBy(1);
  EXPECT_TRUE(trail.points().empty());
  trail.setEmitting(true);
  moveBy(1);
  moveBy(0.1f);  // under minVertexDistance: no new point
  // The object is now at z = 2.4, which is 0.4 from the point recorded at z = 2. The distance
  // counts from the last recorded point, so the skipped 0.1 move is not lost.
  moveBy(0.3f);
  ASSERT_EQ(trail.points().size(), 2u);
  EXPECT_FLOAT_EQ(trail.points().back().position.z, 2.4f);
  trail.setEmitting(false);
  for (int i = 0; i < 6; ++i) moveBy(1);
  EXPECT_TRUE(trail.points().empty());
  // Read while the list is empty. Had dropping the points released their storage, this would be 0
  // and the two new points below would make the capacities differ.
  const size_t warm = trail.points().capacity();
  trail.setEmitting(true);
  moveBy(1);
  moveBy(1);
  EXPECT_EQ(trail.points().size(), 2u);
  EXPECT_EQ(trail.points().capacity(), warm);
}

// The companion is put on the player's layer here, so its tag alone has to keep it from being
// boosted. The second bicycle has the right tag but no controller, which makes the handler fail
// partway.
TEST(BoostPad, OnlyThePlayerTagBoostsAndAPlayerWithoutAControllerStopsAfterTheLogLine) {
  Zones z;
  GameObject& companion = z.bike("Companion", "Companion", Ostrel::GameLayer::Player);
  GameObject& bare = z.bike("Bare", "Player", Ostrel::GameLayer::Player, false);
  GameObject& pad = z.zone("Pad", {0, 0, 0});
  auto& boost = pad.addComponent<GiveBoost>();
  boost.glowPart = &z.particles("Glow");
  boost.hitPart = &z.particles("Hit");
  boost.boostParticles = &z.particles("Boost");
  z.w.step();
  z.enter(companion, pad);
  EXPECT_FLOAT_EQ(companion.getComponent<Engine::BicycleController>()->pedallingPower, 10);
  EXPECT_TRUE(z.log.texts().empty());
  z.enter(bare, pad);
  EXPECT_TRUE(z.log.contains("Hit Player"));
  EXPECT_TRUE(z.log.contains("configuration error in Pad / GiveBoost.OnTriggerEnter"));
  z.untilTime(z.w.time().time() + 5);
  // The wait of 5 s is longer than a boost lasts. Particles that still emit show that they were
  // started before the controller lookup failed, and that the stop would have been scheduled after
  // it.
  EXPECT_TRUE(boost.boostParticles->isEmitting()) << "no delayed call was left to stop it";
}

// Members are initialised in the order they are declared, so the zones and their world must stay
// first: the bicycles, the splines and the jump zone are created in that world. The constructor
// then wires them and runs one step, so a test starts from a settled scene.
struct JumpRig {
  Zones z;
  GameObject& companion = z.bike("Companion", "Companion", Ostrel::GameLayer::Companion);
  GameObject& player = z.bike("Player", "Player", Ostrel::GameLayer::Player);
  Engine::BezierSpline* s0 = spline("Old");
  Engine::BezierSpline* s1 = spline("One");
  Engine::BezierSpline* s2 = spline("Two");
  Engine::SplineWalker& walker = companion.addComponent<Engine::SplineWalker>();
  Engine::NavMeshAgent& agent = companion.addComponent<Engine::NavMeshAgent>();
  Follow_Script& follow = companion.addComponent<Follow_Script>();
  Engine::Animator& anim = companion.addComponent<Engine::Animator>();
  GameObject& zone = z.zone("JumpZone", {0, 0, 0});
  MakeItJump& jump = zone.addComponent<MakeItJump>();
  explicit JumpRig(int count) {
    walker.setSpline(s0);
    // A value other than 0 makes the reset to the start of the spline visible. Walker and animator
    // start switched off, and following starts switched on, so that a change by the zone shows.
    walker.setNormalizedT(0.6f);
    walker.setEnabled(false);
    follow.canFollow = true;
    follow.myAgent = &agent;
    follow.target = &zone;
    anim.addState({"Ride", 1, true, "", ""});
    anim.setEnabled(false);
    jump.jumpSpline1 = s1;
    jump.jumpSpline2 = s2;
    jump.myWalker = &walker;
    jump.companionAnimatior = &anim;
    jump.jumpCount = count;
    z.w.step();
  }
  Engine::BezierSpline* spline(const char* name) {
    auto& s = z.w.createObject(name).addComponent<Engine::BezierSpline>();
    // Four control points make a single cubic segment. It lies about 100 m from the zone, clear of
    // the bicycles.
    s.setPoints({{0, 0, 100}, {0, 0, 101}, {0, 0, 102}, {0, 0, 103}});
    return &s;
  }
};

// With count 0 the companion still loses its agent and its following, but the walker keeps its old
// spline and stays off. Counts 1 and 2 select the matching spline and switch the walker on.
TEST(JumpZone, CompanionLeavesItsAgentForTheWalkerOnTheZonesSpline) {
  struct Case {
    int count;
    const char* spline;
    bool walkerEnabled;
  };
  for (const Case c : {Case{0, "Old", false}, Case{1, "One", true}, Case{2, "Two", true}}) {
    JumpRig r(c.count);
    r.companion.getComponent<Engine::Rigidbody>()->setPosition(r.zone.transform().position());
    r.z.w.step();
    EXPECT_TRUE(r.z.log.contains("Jump")) << c.count;
    EXPECT_FALSE(r.agent.enabled()) << c.count;
    EXPECT_FALSE(r.follow.canFollow) << c.count;
    EXPECT_EQ(r.walker.spline()->name(), c.spline) << c.count;
    EXPECT_EQ(r.walker.enabled(), c.walkerEnabled) << c.count;
    // Progress is compared just where the walker stays off, since a running walker may already
    // have moved along its spline.
    if (!c.walkerEnabled) {
      EXPECT_FLOAT_EQ(r.walker.normalizedT(), 0);
    }
    EXPECT_FALSE(r.anim.enabled()) << "the companion's entry does not touch the animator";
  }
}

// The player's entry acts on the player's own speed and on the companion's animator, and leaves
// the companion's agent and following alone; those wait for the companion's own entry.
TEST(JumpZone, PlayerStopsDeadAndCuesTheCompanionsJumpForJumpsOneAndTwo) {
  struct Case {
    int count;
    const char* trigger;  // none: nothing happens
  };
  for (const Case c : {Case{0, nullptr}, Case{1, "Jump"}, Case{2, "SecondJump"}}) {
    JumpRig r(c.count);
    auto* rb = r.player.getComponent<Engine::Rigidbody>();
    // At 5 m/s a step covers 0.1 m, so the bicycle goes from just touching the box at z = -1.4 to
    // 0.1 m inside it. It has to ride in, because a teleported body would have no speed for the
    // zone to take away.
    rb->setPosition({0, 0, -1.4f});
    rb->setVelocity({0, 0, 5});
    r.z.w.step();  // moves into the zone during this step
    r.z.w.step();
    EXPECT_FALSE(r.z.log.contains("Jump")) << c.count;
    EXPECT_TRUE(r.follow.canFollow);
    EXPECT_TRUE(r.agent.enabled());
    if (c.trigger) {
      EXPECT_LT(rb->velocity().magnitude(), 0.01f) << c.count;
      EXPECT_TRUE(r.anim.enabled());
      EXPECT_TRUE(r.anim.isTriggerSet(c.trigger));
    } else {
      // Without a jump the zone must not brake: the limit of 4 out of 5 m/s leaves room for small
      // losses while still ruling out a stop.
      EXPECT_GT(rb->velocity().magnitude(), 4.0f);
      EXPECT_FALSE(r.anim.enabled());
    }
  }
}

// Serves both kinds of zone, since one flag on the same component chooses between drift and
// finish. No input reader writes this hub, so a brake flag set by the zone stays set for the
// checks.
struct FinishRig {
  Zones z;
  GameObject& companion = z.bike("Companion", "Companion", Ostrel::GameLayer::Companion);
  GameObject& player = z.bike("Player", "Player", Ostrel::GameLayer::Player);
  Engine::Animator& companionAnim = companion.addComponent<Engine::Animator>();
  Engine::Animator& playerAnim = player.addComponent<Engine::Animator>();
  controlHub& hub = z.w.createObject("Hub").addComponent<controlHub>();
  GameObject& confetti = z.w.createObject("Confetti");
  GameObject& zone = z.zone("Zone", {0, 0, 0});
  SkidTrigger& skid = zone.addComponent<SkidTrigger>();
  explicit FinishRig(bool drift) {
    skid.playerCycle = &playerAnim;
    skid.companionCycle = &companionAnim;
    skid.cycleCode = companion.getComponent<Engine::BicycleController>();
    skid.outsideControls = &hub;
    skid.isSkidTrigger = drift;
    skid.confetti = &confetti;
    confetti.setActive(false);
    for (auto* a : {&companionAnim, &playerAnim}) {
      a->addState({"Ride", 1, true, "", ""});
      a->setEnabled(false);
    }
    z.w.step();
  }
};

// Counted from the entry, the power falls evenly from 10 to 0 within 1 s, then the rear brake goes
// on; the body freezes at 1.5 s and the continue screen appears at 4 s. The checks come in pairs
// one step apart, which ties an event to its exact step.
TEST(FinishZone, TheCompanionsFinishRunsOnItsTimeline) {
  FinishRig r(false);
  auto& power = r.companion.getComponent<Engine::BicycleController>()->pedallingPower;
  r.z.enter(r.companion, r.zone);
  const double t0 = r.z.w.time().time() - 0.02;
  auto* body = r.companion.getComponent<Engine::Rigidbody>();
  r.z.untilTime(t0 + 0.5);
  // The power drops by 0.2 per step, so the tolerance of 0.25 allows for one step either way.
  EXPECT_NEAR(power, 5, 0.25f);
  EXPECT_TRUE(r.confetti.activeSelf());
  EXPECT_FALSE(r.hub.rearBrakeOn);
  r.z.untilTime(t0 + 0.98);
  EXPECT_FALSE(r.hub.rearBrakeOn);
  r.z.untilTime(t0 + 1.0);
  EXPECT_FLOAT_EQ(power, 0);
  EXPECT_TRUE(r.hub.rearBrakeOn);
  r.z.untilTime(t0 + 1.48);
  EXPECT_FALSE(body->isKinematic());
  r.z.untilTime(t0 + 1.5);
  EXPECT_TRUE(body->isKinematic());
  r.z.untilTime(t0 + 3.98);
  EXPECT_FALSE(r.z.continueUi.activeSelf());
  r.z.untilTime(t0 + 4.0);
  EXPECT_TRUE(r.z.continueUi.activeSelf());
  EXPECT_TRUE(r.z.log.texts().empty()) << "the finish has no log line";
}

TEST(FinishZone, ThePlayerCrossingItChangesNothing) {
  FinishRig r(false);
  r.z.enter(r.player, r.zone);
  // Five seconds outlast the whole finish timeline, so a finish wrongly started by the player
  // would have shown its screen by now.
  r.z.untilTime(r.z.w.time().time() + 5);
  EXPECT_FLOAT_EQ(r.companion.getComponent<Engine::BicycleController>()->pedallingPower, 10);
  EXPECT_FALSE(r.confetti.activeSelf());
  EXPECT_FALSE(r.z.continueUi.activeSelf());
}

// The player enters first and the companion's animator must still be off then. The log is compared
// as a whole, so a second line from either entry would fail the test.
TEST(DriftZone, EachBicyclePlaysItsOwnDrift) {
  FinishRig r(true);
  r.z.enter(r.player, r.zone);
  EXPECT_TRUE(r.playerAnim.enabled());
  EXPECT_TRUE(r.playerAnim.isTriggerSet("Drift"));
  EXPECT_FALSE(r.companionAnim.enabled());
  r.z.enter(r.companion, r.zone);
  EXPECT_TRUE(r.companionAnim.isTriggerSet("Drift"));
  EXPECT_EQ(r.z.log.texts(), (std::vector<std::string>{"Player Drift", "Companion Drift"}));
}

// The layer decides, not the tag: the other bicycle is untagged and still causes the failure on
// the companion layer, but not on the default one. It is the player that gets frozen, even when
// the companion is the one entering.
TEST(FailZone, EitherBicycleFreezesThePlayerAndShowsTheFailedScreen) {
  struct Case {
    int layer;
    bool fails;
  };
  for (const Case c : {Case{Ostrel::GameLayer::Player, true}, Case{Ostrel::GameLayer::Companion, true},
                       Case{Layer::Default, false}}) {
    Zones z;
    GameObject& player = z.bike("Player", "Player", Ostrel::GameLayer::Player);
    GameObject& other = c.layer == Ostrel::GameLayer::Player ? player : z.bike("Other", "Untagged", c.layer);
    GameObject& zone = z.zone("Fail", {0, 0, 0});
    zone.addComponent<FailTrigger>().player = &player;
    z.w.step();
    z.enter(other, zone);
    EXPECT_EQ(player.getComponent<Engine::Rigidbody>()->isKinematic(), c.fails) << c.layer;
    EXPECT_EQ(z.failedUi.activeSelf(), c.fails) << c.layer;
    EXPECT_EQ(z.log.contains("Failed"), c.fails) << c.layer;
  }
}

// The limit is inclusive: 7.0 m/s still animates and 7.01 does not. The bicycle has no controller,
// and the speed is asserted again after the step, so that the result belongs to the speed in the
// table.
TEST(AutoPeddleStop, PedallingAnimationRunsUpToExactlySevenMetresPerSecond) {
  struct Case {
    float speed;
    bool animating;
  };
  for (const Case c : {Case{0, true}, Case{7.0f, true}, Case{7.01f, false}, Case{12, false}}) {
    Zones z;
    GameObject& b = z.bike("Player", "Player", Ostrel::GameLayer::Player, false);
    auto& anim = z.w.createObject("Pedals").addComponent<Engine::Animator>();
    b.addComponent<AutoPeddleStop>().myAnimator = &anim;
    z.w.step();
    b.getComponent<Engine::Rigidbody>()->setVelocity({0, 0, c.speed});
    z.w.step();
    ASSERT_FLOAT_EQ(b.getComponent<Engine::Rigidbody>()->velocity().magnitude(), c.speed);
    EXPECT_EQ(anim.enabled(), c.animating) << c.speed;
  }
}

TEST(CompanionAnimationEvents, LandingAndLevelEndComeFromTheClipEnds) {
  Zones z;
  GameObject& c = z.bike("Companion", "Companion", Ostrel::GameLayer::Companion, false);
  auto& anim = c.addComponent<Engine::Animator>();
  anim.addState({"Ride", 1, true, "", ""});
  // The clip lasts 0.4 s, which is 20 steps, raises Landed at its end and goes on to Ride. The
  // loops below allow 25 steps, so an event that does not come fails a check instead of hanging
  // the test.
  anim.addState({"Jump", 0.4f, false, "Landed", "Ride"});
  anim.addState({"Celebrate", 0.4f, false, "levelComplete", ""});
  anim.addTransition("Jump", "Jump");
  anim.addTransition("Celebrate", "Celebrate");
  auto& playerAnim = z.w.createObject("PlayerAnim").addComponent<Engine::Animator>();
  auto& skid = z.w.createObject("Skid").addComponent<Engine::SkidMarks>();
  auto& smoke = z.particles("Smoke");
  smoke.play();
  auto& events = c.addComponent<AnimationTriggersCompaninon>();
  events.myAnimator = &anim;
  events.playerAnimatior = &playerAnim;
  events.companionAnimator = &anim;
  events.skidmarks = &skid;
  events.tyreSmoke = &smoke;
  z.w.step();
  c.getComponent<Engine::Rigidbody>()->setVelocity({0, 0, 6});
  anim.setTrigger("Jump");
  // No transition uses this trigger, so the animator does not consume it; clearing it is left to
  // Landed.
  anim.setTrigger("SecondJump");
  for (int i = 0; i < 25 && anim.enabled(); ++i) z.w.step();
  EXPECT_FALSE(anim.enabled()) << "Landed switches the animator off";
  EXPECT_FALSE(anim.isTriggerSet("SecondJump"));
  EXPECT_LT(c.getComponent<Engine::Rigidbody>()->velocity().magnitude(), 0.01f);

  anim.setEnabled(true);
  anim.setTrigger("Celebrate");
  for (int i = 0; i < 25 && anim.enabled(); ++i) z.w.step();
  // Set after the clip has run, so that the direct call below has a pending trigger to clear.
  anim.setTrigger("Drift");
  events.levelComplete();
  EXPECT_FALSE(anim.enabled());
  EXPECT_FALSE(playerAnim.enabled());
  EXPECT_FALSE(skid.enabled());
  EXPECT_FALSE(smoke.isEmitting());
  EXPECT_FALSE(anim.isTriggerSet("Drift"));
}

}  // namespace
