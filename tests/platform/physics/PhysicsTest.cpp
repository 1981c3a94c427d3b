/*
 * Exercises the physics layer through small worlds built from scratch: bodies falling and
 * sleeping, pushes, casts and sweeps, contact events, compound bodies and component look-ups. A
 * case creates objects, lets the world take them in with flushPending or step, and then compares
 * positions, hits or event counts with values worked out by hand. Steps last 0.02 s, so 50 of them
 * make a second. Several cases move something and query again without a step in between, because
 * queries must see the change at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

using namespace Engine;

namespace {
// Makes a box with no Rigidbody, so it is static unless the caller adds one. The position is the
// centre: a ground box at y = -0.5 and 1 m high has its top at y = 0.
GameObject& box(World& w, const char* name, Vector3 pos, Vector3 size, int layer = 0) {
  GameObject& o = w.createObject(name);
  o.setLayer(layer);
  o.transform().setPosition(pos);
  o.addComponent<BoxCollider>().setSize(size);
  return o;
}

// Makes a dynamic sphere. Resting on a surface at y = 0, its centre settles at y = radius, which
// is what the landing checks rely on.
GameObject& ball(World& w, const char* name, Vector3 pos, float radius, float mass = 1) {
  GameObject& o = w.createObject(name);
  o.transform().setPosition(pos);
  o.addComponent<SphereCollider>().setRadius(radius);
  o.addComponent<Rigidbody>().setMass(mass);
  return o;
}

// Many component types of each family, more than the physics world's table of types holds
// apart, so that types sharing a slot are looked up in turn.
template <int N>
struct Plain : Component {};
// Each N gives a separate type with its own type identity, though all of them are Rigidbodies.
template <int N>
struct Body : Rigidbody {};
template <int N>
struct Box : BoxCollider {};

// The numbers N are deduced from the unnamed sequence argument, and the comma fold adds T<0>, T<1>
// and so on, one component of each type.
template <template <int> class T, int... N>
void addEach(GameObject& o, std::integer_sequence<int, N...>) {
  (o.addComponent<T<N>>(), ...);
}

// Counts entry events on the object it is attached to. Both handlers write lastOther, so it names
// whichever event came last, be it a trigger or a collision.
struct Events : Component {
  int triggers = 0, collisions = 0;
  std::string lastOther;
  void OnTriggerEnter(Collider& other) override {
    ++triggers;
    lastOther = other.name();
  }
  void OnCollisionEnter(const Collision& c) override {
    ++collisions;
    lastOther = c.gameObject->name();
  }
};
}  // namespace

TEST(Physics, BallDroppedOnBoxComesToRestAndSleeps) {
  World w;
  box(w, "ground", {0, -0.5f, 0}, {10, 1, 10});
  GameObject& b = ball(w, "ball", {0, 2, 0}, 0.5f);
  Rigidbody& rb = *b.getComponent<Rigidbody>();
  for (int i = 0; i < 250; ++i) w.step();  // 5 s
  // The ground's top is at y = 0 and the radius is 0.5, so the centre comes to rest at 0.5.
  EXPECT_NEAR(b.transform().position().y, 0.5f, 0.02f);
  EXPECT_NEAR(b.transform().position().x, 0.0f, 1e-3f);
  EXPECT_LT(rb.velocity().magnitude(), 0.05f);
  EXPECT_TRUE(rb.isSleeping());
  rb.addForce({0, 100, 0});
  // No step runs after the force is added, so the body must be awake as soon as addForce returns.
  EXPECT_FALSE(rb.isSleeping());  // a force wakes it
}

// A push at a point, 1 m right of the centre of a 2 kg body with inertia (4, 4, 4): force and
// impulse go through mass and inertia; acceleration and velocity change through neither, their
// lever arm adding r x value to the spin (over the step for acceleration).
TEST(Physics, PushAtAPointChangesVelocityAndSpinByMode) {
  struct Case {
    ForceMode mode;
    float dv;    // change of velocity along z (m/s), after one step
    float spin;  // change of angular velocity about y (rad/s)
  };
  const float dt = 0.02f;
  // The lever arm (1, 0, 0) crossed with the push (0, 0, 1) gives (0, -1, 0), hence the negative
  // spins. Force yields 0.02 / 2 = 0.01 m/s and -0.02 / 4 = -0.005 rad/s; Impulse drops the step
  // time and yields 0.5 and -0.25.
  const Case cases[] = {
      {ForceMode::Force, 1 * dt / 2, -1 * dt / 4},
      {ForceMode::Impulse, 1.0f / 2, -1.0f / 4},
      {ForceMode::Acceleration, 1 * dt, -1 * dt},
      {ForceMode::VelocityChange, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    World w;
    w.setGravity(Vector3::zero());
    GameObject& b = ball(w, "ball", {0, 10, 0}, 0.5f, 2);
    Rigidbody& rb = *b.getComponent<Rigidbody>();
    // Equal inertia about the three axes keeps the spin on the y axis, so x and z can be expected
    // to stay at zero. Drag is cleared below so that the step does not reduce the spin before it
    // is compared.
    rb.setInertiaTensor({4, 4, 4});
    rb.setAngularDrag(0);
    w.flushPending();
    rb.addForceAtPosition({0, 0, 1}, rb.worldCenterOfMass() + Vector3{1, 0, 0}, c.mode);
    w.step();
    EXPECT_NEAR(rb.velocity().z, c.dv, 1e-5f);
    EXPECT_NEAR(rb.angularVelocity().y, c.spin, 1e-5f);
    EXPECT_NEAR(rb.angularVelocity().x, 0, 1e-6f);
    EXPECT_NEAR(rb.angularVelocity().z, 0, 1e-6f);
  }
}

TEST(Physics, PointVelocityAddsSpinCrossOffset) {
  World w;
  w.setGravity(Vector3::zero());
  GameObject& b = ball(w, "ball", {0, 10, 0}, 0.5f, 2);
  Rigidbody& rb = *b.getComponent<Rigidbody>();
  w.flushPending();
  // No step follows, so the point's velocity comes straight from these two values: 1 from the
  // linear part and -2 from the spin make -1 along x.
  rb.setVelocity({1, 0, 0});
  rb.setAngularVelocity({0, 0, 2});
  // (0, 0, 2) x (0, 1, 0) = (-2, 0, 0)
  EXPECT_NEAR(rb.getPointVelocity(rb.worldCenterOfMass() + Vector3{0, 1, 0}).x, -1.0f, 1e-5f);
}

TEST(Physics, CastsHonourLayerMasksAndTriggers) {
  World w;
  // The boxes are 1 m deep, so a ray from the origin meets the near face half a metre before the
  // centre: 9.5, 4.5 and 1.5 m for the three of them.
  box(w, "far31", {0, 0, 10}, {4, 4, 1}, 31);
  box(w, "near5", {0, 0, 5}, {4, 4, 1}, 5);
  GameObject& trig = box(w, "trigger", {0, 0, 2}, {4, 4, 1}, 5);
  trig.getComponent<BoxCollider>()->setIsTrigger(true);
  w.flushPending();
  struct Case {
    int32_t mask;
    QueryTriggers q;
    // Null means that nothing should be hit; the sweeps are then skipped as well.
    const char* want;
    // Travel of a plain ray. The sweeps below expect this less their radius.
    float distance;
  };
  // Layer 31 uses the sign bit of the 32-bit mask, so its mask is a negative number and must still
  // count as a valid one.
  const int32_t bit31 = Layer::maskOf(31), bit5 = Layer::maskOf(5);
  for (auto c :
       {Case{bit31, QueryTriggers::Ignore, "far31", 9.5f}, Case{bit5, QueryTriggers::Ignore, "near5", 4.5f},
        Case{bit5 | bit31, QueryTriggers::Collide, "trigger", 1.5f},
        Case{bit5 | bit31, QueryTriggers::UseGlobal, "trigger", 1.5f},
        Case{Layer::maskOf(7), QueryTriggers::Collide, nullptr, 0}}) {
    RaycastHit hit;
    bool got = Physics::raycast(w, {0, 0, 0}, {0, 0, 1}, hit, 50, c.mask, c.q);
    if (!c.want) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << c.want;
    EXPECT_EQ(hit.collider->name(), c.want);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
    // Sweeps report the travel of the shape.
    ASSERT_TRUE(Physics::sphereCast(w, {0, 0, 0}, 0.5f, {0, 0, 1}, hit, 50, c.mask, c.q));
    EXPECT_EQ(hit.collider->name(), c.want);
    EXPECT_NEAR(hit.distance, c.distance - 0.5f, 1e-3f);
    ASSERT_TRUE(Physics::capsuleCast(w, {-1, 0, 0}, {1, 0, 0}, 0.25f, {0, 0, 1}, hit, 50, c.mask, c.q));
    // The capsule lies along x, across the cast, so its radius alone shortens the travel: 9.5
    // becomes 9.25 for the far box.
    EXPECT_NEAR(hit.distance, c.distance - 0.25f, 1e-3f);
  }
  // Default mask: every layer but 2.
  box(w, "ignored", {0, 0, 1}, {4, 4, 0.5f}, Layer::IgnoreRaycast);
  w.flushPending();
  RaycastHit hit;
  // The ignored box has its near face at 0.75 m, ahead of the trigger's at 1.5 m, so hitting the
  // trigger shows that the layer was skipped. It also shows that triggers are hit when no trigger
  // mode is passed.
  ASSERT_TRUE(Physics::raycast(w, {0, 0, 0}, {0, 0, 1}, hit, 50));
  EXPECT_EQ(hit.collider->name(), "trigger");
}

TEST(Physics, ChildCollidersFormOneCompoundFilteredPerChild) {
  World w;
  w.setGravity(Vector3::zero());
  GameObject& body = w.createObject("body");
  body.setLayer(8);
  body.addComponent<BoxCollider>();
  body.addComponent<Rigidbody>().setMass(10);
  // The child has a collider but no Rigidbody, so its sphere becomes part of the parent's body
  // while keeping its own layer and name.
  GameObject& stop = w.createObject("stop", &body.transform());
  stop.setLayer(26);
  stop.transform().setLocalPosition({0, -2, 0});
  stop.addComponent<SphereCollider>().setRadius(0.25f);
  w.step();
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast(w, {0, -5, 0}, {0, 1, 0}, hit, 10, Layer::maskOf(26)));
  EXPECT_EQ(hit.collider->name(), "stop");
  // The hit names the child's collider, yet its body is the one on the parent.
  EXPECT_EQ(hit.rigidbody(), body.getComponent<Rigidbody>());
  ASSERT_TRUE(Physics::raycast(w, {0, -5, 0}, {0, 1, 0}, hit, 10, Layer::maskOf(8)));
  EXPECT_EQ(hit.collider->name(), "body");  // the sphere in front is another layer
  // Moving the child's object moves its shape.
  stop.transform().setLocalPosition({0, -3, 0});
  ASSERT_TRUE(Physics::raycast(w, {0, -5, 0}, {0, 1, 0}, hit, 10, Layer::maskOf(26)));
  // The sphere's lowest point is now at -3 - 0.25 = -3.25, which is 1.75 m above the ray's start
  // at -5. No step ran after the move, so the query itself has to pick it up.
  EXPECT_NEAR(hit.distance, 1.75f, 1e-3f);
}

TEST(Physics, TriggerEntryAndCollisionBeginFireOnce) {
  World w;
  box(w, "ground", {0, -0.5f, 0}, {20, 1, 20});
  // The zone spans y = 0.5 to 1.5. The ball comes to rest spanning 0 to 1 and so stays inside the
  // zone; a count of one shows that a lasting overlap is not reported again as an entry.
  GameObject& zone = box(w, "zone", {0, 1, 0}, {4, 1, 4});
  zone.getComponent<BoxCollider>()->setIsTrigger(true);
  Events& zoneEvents = zone.addComponent<Events>();
  GameObject& b = ball(w, "ball", {0, 3, 0}, 0.5f);
  Events& ballEvents = b.addComponent<Events>();
  for (int i = 0; i < 150; ++i) w.step();
  EXPECT_EQ(zoneEvents.triggers, 1);
  EXPECT_EQ(zoneEvents.lastOther, "ball");
  EXPECT_EQ(ballEvents.triggers, 1);
  EXPECT_EQ(ballEvents.collisions, 1);  // landed once, then rests on the ground
  // The ball passes into the zone before it lands, so the ground overwrites the zone's name.
  EXPECT_EQ(ballEvents.lastOther, "ground");
  EXPECT_EQ(zoneEvents.collisions, 0);

  // Two bodies meeting head on begin one collision each.
  World v;
  v.setGravity(Vector3::zero());
  GameObject& a = ball(v, "a", {-2, 0, 0}, 0.5f);
  GameObject& c = ball(v, "c", {2, 0, 0}, 0.5f);
  Events& ea = a.addComponent<Events>();
  Events& ec = c.addComponent<Events>();
  a.getComponent<Rigidbody>()->setVelocity({2, 0, 0});
  c.getComponent<Rigidbody>()->setVelocity({-2, 0, 0});
  // The centres start 4 m apart and touch at 1 m, closing at 4 m/s, so they meet after about 0.75
  // s of the 2 s run.
  for (int i = 0; i < 100; ++i) v.step();
  EXPECT_EQ(ea.collisions, 1);
  EXPECT_EQ(ec.collisions, 1);
  EXPECT_EQ(ea.lastOther, "c");
}

// A body hit on one of its child colliders is named by its own object (on its own layer), and
// the child collider that touched is still reachable; a static collider is named by itself.
TEST(Physics, CollisionNamesTheOtherBodysObjectAndKeepsItsCollider) {
  World w;
  w.setGravity(Vector3::zero());
  GameObject& car = w.createObject("car");
  car.setLayer(8);
  car.transform().setPosition({0, 0, 0});
  car.addComponent<Rigidbody>();
  GameObject& bumper = w.createObject("bumper", &car.transform());
  bumper.setLayer(26);
  bumper.transform().setLocalPosition({0, 0, 1});
  bumper.addComponent<SphereCollider>().setRadius(0.5f);
  GameObject& wall = box(w, "wall", {0, 0, 4}, {4, 4, 1}, 12);
  // Records names and layers as copies at the moment of contact. Both lists grow together, so one
  // index refers to the same collision in each.
  struct Seen : Component {
    std::vector<std::pair<std::string, std::string>> hits;  // object, collider's object
    std::vector<int> layers;
    void OnCollisionEnter(const Collision& c) override {
      hits.emplace_back(c.gameObject->name(), c.collider->gameObject().name());
      layers.push_back(c.gameObject->layer());
    }
  };
  Seen& onWall = wall.addComponent<Seen>();
  Seen& onCar = car.addComponent<Seen>();
  car.getComponent<Rigidbody>()->setVelocity({0, 0, 3});
  // The bumper's front starts at z = 1.5 and the wall's face is at 3.5. At 3 m/s the 2 m gap
  // closes in about 0.67 s, well within these 1.2 s.
  for (int i = 0; i < 60; ++i) w.step();
  // An ASSERT, because the lines below index the first entry and must not run on an empty list.
  ASSERT_EQ(onWall.hits.size(), 1u);
  EXPECT_EQ(onWall.hits[0], std::make_pair(std::string("car"), std::string("bumper")));
  EXPECT_EQ(onWall.layers[0], 8);
  ASSERT_EQ(onCar.hits.size(), 1u);
  // The wall has no body, so the object and the collider's object are the same.
  EXPECT_EQ(onCar.hits[0], std::make_pair(std::string("wall"), std::string("wall")));
}

TEST(Physics, KinematicSwitchFreezesAndReleases) {
  World w;
  box(w, "ground", {0, -0.5f, 0}, {10, 1, 10});
  GameObject& b = ball(w, "ball", {0, 3, 0}, 0.5f);
  Rigidbody& rb = *b.getComponent<Rigidbody>();
  rb.setIsKinematic(true);
  for (int i = 0; i < 50; ++i) w.step();
  // A second of free fall would have taken the ball to the ground; the kinematic body has not
  // moved at all.
  EXPECT_NEAR(b.transform().position().y, 3.0f, 1e-6f);
  // A kinematic body follows its transform.
  b.transform().setPosition({1, 3, 0});
  // Released with no step since the move, so the body must start its fall from the new x = 1,
  // which the last check confirms.
  rb.setIsKinematic(false);
  for (int i = 0; i < 150; ++i) w.step();
  EXPECT_NEAR(b.transform().position().y, 0.5f, 0.02f);
  EXPECT_NEAR(b.transform().position().x, 1.0f, 1e-3f);
}

TEST(Physics, RunsAreRepeatableAndWorldsIndependent) {
  // The ball reaches x = 0.6 while the step box begins at x = 0.35, so it strikes the box's upper
  // edge before the ground. The result depends on how that contact is solved, which makes any
  // difference between runs show up.
  auto run = [] {
    World w;
    box(w, "ground", {0, -0.5f, 0}, {10, 1, 10});
    GameObject& b = ball(w, "ball", {0.1f, 2, 0}, 0.5f);
    box(w, "step", {0.6f, 0.25f, 0}, {0.5f, 0.5f, 0.5f});
    for (int i = 0; i < 100; ++i) w.step();
    return b.transform().position();
  };
  // Each call builds and destroys its own world, so nothing from the first run may leak into the
  // second.
  Vector3 a = run(), b = run();
  EXPECT_EQ(a, b);
}

TEST(Physics, HeightFieldIsWhereItsHeightsSay) {
  World w;
  GameObject& t = w.createObject("terrain");
  t.transform().setPosition({100, 0, 200});  // corner of lowest x and z
  HeightFieldCollider& hf = t.addComponent<HeightFieldCollider>();
  const int res = 5;
  // Samples are stored row by row, with rows along z and columns along x. Five samples over 10 m
  // are 2.5 m apart, so index 2 * 5 + 1 = 11 is the point at x = 2.5, z = 5 from the corner.
  std::vector<float> h(res * res, 0.5f);
  h[2 * res + 1] = 1.0f;  // row 2 (z = 5 m), column 1 (x = 2.5 m)
  hf.setHeights(res, {10, 4, 10}, h);
  w.flushPending();
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast(w, {108, 10, 208}, Vector3::down(), hit, 20));
  // The ray comes down 8 m from the corner on both axes, in a cell whose four samples are still
  // 0.5, so the surface is at 0.5 * 4 = 2 m.
  EXPECT_NEAR(hit.point.y, 2.0f, 1e-4f);
  ASSERT_TRUE(Physics::raycast(w, {102.5f, 10, 205}, Vector3::down(), hit, 20));
  EXPECT_NEAR(hit.point.y, 4.0f, 1e-4f);
  // Heights written in place are what the next query sees.
  h[2 * res + 1] = 0.25f;
  hf.updateHeights(h);
  ASSERT_TRUE(Physics::raycast(w, {102.5f, 10, 205}, Vector3::down(), hit, 20));
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);
}

TEST(Physics, WorldsOnThreadsMatchSerialRuns) {
  // Builds a whole world from the seed and returns the final positions by value, since the world
  // and its bodies end with the call.
  auto run = [](int seed) {
    World w(seed);
    box(w, "ground", {0, -0.5f, 0}, {20, 1, 20});
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 10; ++i) {
      // The braces evaluate their values from left to right, so x is drawn before z and a seed
      // gives the same layout each time.
      GameObject& b = ball(
          w, "b",
          {w.random().range(-2.0f, 2.0f), 1.0f + static_cast<float>(i), w.random().range(-2.0f, 2.0f)}, 0.4f);
      bodies.push_back(b.getComponent<Rigidbody>());
    }
    for (int s = 0; s < 200; ++s) w.step();
    std::vector<Vector3> out;
    for (Rigidbody* rb : bodies) out.push_back(rb->transform().position());
    return out;
  };
  // Sized before the threads start, so each one writes its own element and the vector is never
  // resized under them.
  std::vector<std::vector<Vector3>> serial, parallel(4);
  for (int i = 0; i < 4; ++i) serial.push_back(run(i));
  std::vector<std::thread> threads;
  // i is captured by value because the loop goes on changing it while the threads run.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { parallel[i] = run(i); });
  // The results may be read only after the joins, which also order the threads' writes before the
  // comparison.
  for (auto& t : threads) t.join();
  EXPECT_EQ(serial, parallel);
}

TEST(Physics, ABodyPutToSleepStaysAsleepWhenItsCollidersJoin) {
  World w;
  box(w, "ground", {0, -0.5f, 0}, {10, 1, 10});
  GameObject& cone = w.createObject("cone");
  cone.transform().setPosition({0, 0.25f, 0});
  Rigidbody& rb = cone.addComponent<Rigidbody>();
  cone.addComponent<BoxCollider>().setSize({0.5f, 0.5f, 0.5f});
  w.flushPending();
  // The box's underside is already at y = 0, touching the ground, so no fall gives a reason to
  // wake. Sleep is set before the step that attaches the collider, and attaching it must not undo
  // that.
  rb.sleep();
  w.step();  // the collider joined the body on this step's sync
  EXPECT_TRUE(rb.isSleeping());
}

TEST(Physics, QueriesSeeCollidersMovedThroughAnyAncestor) {
  World w;
  GameObject& holder = w.createObject("holder");
  GameObject& wall = box(w, "wall", {0, 0, 5}, {4, 4, 1});
  wall.transform().setParent(&holder.transform(), true);
  w.flushPending();
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast(w, {0, 0, 0}, {0, 0, 1}, hit, 50));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
  // The wall's centre goes from z = 5 to 8 and its near face from 4.5 to 7.5, though the wall's
  // own local position is untouched.
  holder.transform().setPosition({0, 0, 3});  // only the parent changes
  ASSERT_TRUE(Physics::raycast(w, {0, 0, 0}, {0, 0, 1}, hit, 50));
  EXPECT_NEAR(hit.distance, 7.5f, 1e-4f);
  w.destroy(holder);
  // Lets the destruction take effect; the wall goes with its parent, so the ray finds nothing.
  w.step();
  EXPECT_FALSE(Physics::raycast(w, {0, 0, 0}, {0, 0, 1}, hit, 50));
}

TEST(Physics, RaysHitConvexShapesExactly) {
  World w;
  GameObject& b = box(w, "box", {0, 0, 0}, {2, 2, 2});
  b.transform().setRotation(Quaternion::euler(0, 30, 0));
  w.flushPending();
  RaycastHit hit;
  // Oblique ray onto the rotated top face at y = 1.
  for (float height : {5.0f, 50.0f, 400.0f}) {
    // The turn about y leaves the top face level at y = 1. Even from 400 m the ray drifts only
    // about 0.2 m sideways and stays on the face, and its slant adds less than 0.0001 m to the
    // distance, so height - 1 holds within the tolerance.
    ASSERT_TRUE(Physics::raycast(w, {0.3f, height, -0.2f}, Vector3(0.0005f, -1, 0.0002f), hit, 1000));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f) << height;
    EXPECT_NEAR(hit.distance, height - 1.0f, 1e-3f) << height;
  }
}

TEST(Physics, ComponentKindsAreWhatACastFinds) {
  World w;
  PhysicsWorld& physics = w.system<PhysicsWorld>();
  // The world is never stepped: nothing registers with physics, only the kinds are asked.
  auto holder = [&] { return &w.createObject("holder"); };
  GameObject& plain = *holder();
  GameObject& bodies = *holder();
  GameObject& boxes = *holder();
  addEach<Plain>(plain, std::make_integer_sequence<int, 40>());
  addEach<Body>(bodies, std::make_integer_sequence<int, 40>());
  addEach<Box>(boxes, std::make_integer_sequence<int, 40>());
  // The remaining collider kinds, next to a Rigidbody and a component that belongs to neither
  // family, for which both look-ups must give null.
  GameObject& shapes = *holder();
  shapes.addComponent<Rigidbody>();
  shapes.addComponent<SphereCollider>();
  shapes.addComponent<CapsuleCollider>();
  shapes.addComponent<MeshCollider>();
  shapes.addComponent<HeightFieldCollider>();
  shapes.addComponent<Events>();
  for (int pass = 0; pass < 2; ++pass)  // first from the casts, then from the table
    for (GameObject* o : {&plain, &bodies, &boxes, &shapes})
      for (const auto& c : o->components()) {
        // dynamic_cast is the reference: a component of the other family must give null, not
        // merely a matching one its own pointer. The type name tells which of the many types
        // failed.
        EXPECT_EQ(physics.asRigidbody(*c), dynamic_cast<Rigidbody*>(c.get())) << typeid(*c).name();
        EXPECT_EQ(physics.asCollider(*c), dynamic_cast<Collider*>(c.get())) << typeid(*c).name();
      }
}

TEST(Physics, AStaticCollidersRigidbodyIsTheFirstActiveOneAbove) {
  World w;
  GameObject& top = w.createObject("top");
  top.addComponent<Events>();
  GameObject& middle = w.createObject("middle", &top.transform());
  GameObject& leaf = w.createObject("leaf", &middle.transform());
  auto& collider = leaf.addComponent<BoxCollider>();
  w.flushPending();
  PhysicsWorld& physics = w.system<PhysicsWorld>();
  // Compares the physics world's walk up the parents with the generic component search, which
  // serves as the reference at each stage.
  auto expectAsCast = [&](const char* what) {
    EXPECT_EQ(physics.rigidbodyInParent(collider), collider.getComponentInParent<Rigidbody>()) << what;
  };
  expectAsCast("none");
  EXPECT_EQ(collider.attachedRigidbody(), nullptr);

  // A disabled body above: found, but the collider stays static with no body of its own.
  auto& upper = top.addComponent<Rigidbody>();
  // Disabled before the flush, so the world never takes it in as an enabled body.
  upper.setEnabled(false);
  w.flushPending();
  expectAsCast("disabled above");
  // The two look-ups differ on purpose: the walk up the parents also returns a disabled body,
  // while attachedRigidbody reports a body only if the collider is really part of it.
  EXPECT_EQ(physics.rigidbodyInParent(collider), &upper);
  EXPECT_EQ(collider.attachedRigidbody(), nullptr);

  // The nearest one counts; once enabled, the collider is part of that body.
  auto& nearer = middle.addComponent<Rigidbody>();
  w.flushPending();
  expectAsCast("enabled in between");
  EXPECT_EQ(collider.attachedRigidbody(), &nearer);

  // Gone again: back to the disabled one above.
  w.destroy(nearer);
  // The component is destroyed, not its object, so the chain from leaf to top stays whole. The
  // step completes the removal and leaves the collider static again.
  w.step();
  expectAsCast("after the nearer one went");
  EXPECT_EQ(collider.attachedRigidbody(), nullptr);
}
