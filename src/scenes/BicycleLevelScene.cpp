/*
 * Builds the bicycle level in code: three road slabs, the player's and companion's bicycles, pads,
 * ramps, trigger zones, cameras and managers. One builder runs these stages in a fixed order, each
 * creating objects in the world and leaving pointers in a shared level record or in the builder
 * for later stages to wire up. Slab tops are also collected as triangles, from which the
 * navigation mesh is built at the end. Scene registration keeps its own copy of the settings and
 * extensions, so a level can be built on each load, and finishes by loading the boot scene.
 */
#include "scenes/BicycleLevelScene.h"
#include "game/GameLayers.h"

#include <algorithm>
#include <cmath>

#include "analytics/SdkManager.h"
#include "level/AnimationTriggers.h"
#include "level/CameraController.h"
#include "level/FailTrigger.h"
#include "level/FinishResult.h"
#include "level/Follow_Script.h"
#include "level/GameManager.h"
#include "level/GiveBoost.h"
#include "level/MakeItJump.h"
#include "level/SkidTrigger.h"
#include "level/camSwitcher.h"
#include "level/controlHub.h"
#include "level/keyboardControls.h"
#include "platform/animation/Animator.h"
#include "platform/bicycle/BicycleController.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/effects/TrailRenderer.h"
#include "platform/navigation/NavMesh.h"
#include "platform/navigation/NavMeshAgent.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/social/SocialSdk.h"
#include "platform/splines/BezierSpline.h"
#include "platform/splines/SplineWalker.h"
#include "platform/ui/Graphic.h"
#include "platform/vcam/VirtualCamera.h"
#include "scenes/BootScene.h"
#include "scenes/LevelTraffic.h"

namespace Ostrel::Scenes {

using Engine::Color;
using Engine::GameObject;
using Engine::Vector3;
namespace Layer = Engine::Layer;

// Adds the top face of the box with centre c and size s as two triangles wound to face up. A slab
// with c.y = -0.5 and s.y = 1 gives a face at y = 0. The indices start at the current vertex
// count, so calls can follow one another in any order.
void BicycleLevel::addWalkableTop(const Vector3& c, const Vector3& s) {
  const int base = static_cast<int>(walkVertices.size());
  const float y = c.y + s.y / 2, x0 = c.x - s.x / 2, x1 = c.x + s.x / 2, z0 = c.z - s.z / 2,
              z1 = c.z + s.z / 2;
  walkVertices.insert(walkVertices.end(), {{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}});
  walkTriangles.insert(walkTriangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

namespace {

// The course, in metres: straight A runs north from the start, B east along the first bend,
// C north again to the finish. The road's top is at y = 0.
constexpr float kRideHeight = 0.4f;      // the bicycles' contact sphere centre above the road
// A ends 6 m past B's centre line, which is B's far edge when the road is 12 m wide. These lengths
// are fixed while the slabs' widths follow roadWidth, so check the corners when changing either.
constexpr float kAz0 = -10, kAz1 = 130;  // straight A along z at x = 0
constexpr float kBz = 124;               // straight B along x at this z
constexpr float kCx = 104;               // straight C along z at this x
constexpr float kCz1 = 262;
// The ramp positions are the foot of each wedge, not its middle: the first covers z 60 to 66 and
// climbs 1 m in 6, about 9.5 degrees.
constexpr float kRamp1Z = 60, kRamp2Z = 180, kRampLength = 6, kRampHeight = 1.0f;
constexpr float kFinishZ = 242;
constexpr float kDashRepeat = 12;  // m of a straight per repeat of the road texture (a dash and a gap)

const Color kRoad{1.5f, 1.5f, 1.5f, 1}, kRail{0.85f, 0.85f, 0.9f, 1}, kRamp{0.62f, 0.42f, 0.22f, 1};

// Good for one build: the stages append to L and rails_, so a second run on the same builder would
// add a second set of objects. It keeps a reference to the settings, which must outlive it.
class LevelBuilder {
 public:
  LevelBuilder(Engine::World& w, const BikeSettings& s) : w_(w), s_(s), W(s.roadWidth) {}

  // The order matters. bicycles() comes before everything that points at a bicycle, controls()
  // before driftZones(), finish() and cameras(), which use the hubs, and startArea() before
  // managers(), which takes the bot and the rails.
  BicycleLevel build(const std::vector<LevelExtension>& extensions) {
    course();
    bicycles();
    controls();
    startArea();
    boostPads();
    jumpRamps();
    driftZones();
    finish();
    failZones();
    // The camera chooser must start before the level manager, which uses it when it starts:
    // start order is creation order.
    cameras();
    managers();
    AddLevelTraffic(w_, L);
    // Extensions run once the level's own objects exist and before the navigation mesh is built,
    // so walkable faces in L by then are part of it.
    for (const auto& e : extensions) e(w_, L);
    navMesh();
    return L;
  }

 private:
  // --- helpers ---
  GameObject& box(const char* name, const Vector3& centre, const Vector3& size, Color color, int layer,
                  bool collider = true) {
    // The position is the middle of the box, so a shape standing on the road needs y at half its
    // height. Drawn size and collider size are the same.
    GameObject& o = w_.createObject(name);
    o.setLayer(layer);
    o.transform().setPosition(centre);
    auto& r = o.addComponent<Engine::MeshRenderer>();
    r.size = size;
    r.color = color;
    // Decoration passes false so that bicycles ride through it; the start line, for one, lies
    // across the whole track.
    if (collider) o.addComponent<Engine::BoxCollider>().setSize(size);
    return o;
  }
  // A trigger volume standing on the road, with a faint marker on the ground.
  GameObject& zone(const char* name, const Vector3& ground, const Vector3& size, Color marker) {
    GameObject& o = w_.createObject(name);
    o.transform().setPosition(ground);
    auto& c = o.addComponent<Engine::BoxCollider>();
    // The object's origin stays on the ground and the collider is lifted by half its height, so a
    // zone 3 m high covers y 0 to 3. The marker is lifted the same way and covers y 0 to 0.04.
    c.setSize(size);
    c.setCenter({0, size.y / 2, 0});
    c.setIsTrigger(true);
    auto& r = o.addComponent<Engine::MeshRenderer>();
    r.size = {size.x, 0.04f, size.z};
    r.offset = {0, 0.02f, 0};
    r.color = marker;
    return o;
  }
  // With a null parent the local position serves as a world position, which is how the confetti is
  // placed at the finish.
  Engine::ParticleSystem& particles(const char* name, Engine::Transform* parent, const Vector3& local,
                                    bool play) {
    GameObject& o = w_.createObject(name, parent);
    o.transform().setLocalPosition(local);
    auto& p = o.addComponent<Engine::ParticleSystem>();
    p.playOnAwake = play;
    return p;
  }
  // A course slab running along z (or x), its top textured as the race road: edge lines and a
  // dashed centre line, one dash per kDashRepeat m, from `markedFrom` to `markedTo` along it; the
  // rest (the bends' squares, where two slabs meet) plain asphalt of the same texture. The sides
  // show plain asphalt too. One mesh, so nothing is drawn twice over the road.
  void road(const char* name, const Vector3& topCentre, const Vector3& size, bool alongX, float markedFrom,
            float markedTo) {
    // Callers give the middle of the top face, while box() and addWalkableTop() take the middle of
    // the volume. A slab 1 m thick with its top at 0 is centred at y = -0.5.
    const Vector3 c{topCentre.x, topCentre.y - size.y / 2, topCentre.z};
    GameObject& o = box(name, c, size, kRoad, Ostrel::GameLayer::Road);
    // Of the shapes this builder makes, only the slabs become walkable. The ramps are left out, so
    // the navigation surface runs flat beneath them.
    L.addWalkableTop(c, size);
    // Local frame: `a` along the road, `b` across it to the rider's right, y up.
    const float len = alongX ? size.x : size.z, hy = size.y / 2, hw = W / 2;
    const float centreAlong = alongX ? c.x : c.z;
    // Coordinates are relative to the slab's centre. Across is negated for a slab along x because
    // the right-hand side of a rider heading +x is -z.
    auto at = [&](float along, float across, float y) {
      return alongX ? Vector3{along, y, -across} : Vector3{across, y, along};
    };
    std::vector<Vector3> v;
    std::vector<int> t;
    std::vector<float> uv;
    // Corners are given in order around the face and split along the diagonal from the first to
    // the third. uvs holds two values per corner, in the same order.
    auto quad = [&](const Vector3(&q)[4], const float(&uvs)[8]) {
      const int base = static_cast<int>(v.size());
      v.insert(v.end(), q, q + 4);
      uv.insert(uv.end(), uvs, uvs + 8);
      t.insert(t.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    };
    constexpr float kPlainU0 = 0.06f, kPlainU1 = 0.45f;  // between the edge line and the centre line
    const float lo = -len / 2, hi = len / 2;
    // The marked range arrives in world coordinates, is shifted to the slab's centre and is cut to
    // its ends. For RoadA with W = 12, the centre is 60 and the range -10 to 118 becomes -70 to 58
    // on a slab reaching from -70 to 70.
    const float m0 = Engine::Mathf::clamp(markedFrom - centreAlong, lo, hi);
    const float m1 = Engine::Mathf::clamp(markedTo - centreAlong, lo, hi);
    // A whole number of repeats makes the dash pattern start and end cleanly, at the cost of a
    // slightly stretched dash. 128 marked metres give 128 / 12 = 10.67, rounded to 11 repeats of
    // about 11.6 m. The minimum of 1 keeps a short range from getting none.
    const float repeats = std::max(1.0f, std::round((m1 - m0) / kDashRepeat));
    struct Part {
      float from, to;
      bool marked;
    };
    for (const Part& p : {Part{lo, m0, false}, Part{m0, m1, true}, Part{m1, hi, false}}) {
      // Drops parts that have no length. RoadA is marked from its very start and RoadC to its very
      // end, so each has one plain part; RoadB has one at both ends.
      if (p.to - p.from < 1e-3f) continue;
      // Marked parts use the full width of the texture and the rounded repeat count. Plain parts
      // use only the strip between the lines, at the unrounded scale of one repeat per kDashRepeat
      // metres.
      const float v0 = p.marked ? 0 : p.from / kDashRepeat, v1 = p.marked ? repeats : p.to / kDashRepeat;
      const float u0 = p.marked ? 0 : kPlainU0, u1 = p.marked ? 1 : kPlainU1;
      quad({at(p.from, -hw, hy), at(p.from, hw, hy), at(p.to, hw, hy), at(p.to, -hw, hy)},
           {u0, v0, u1, v0, u1, v1, u0, v1});
    }
    // The four sides take the plain strip as well, scaled by the slab's length. The underside gets
    // no face.
    const float sv = len / kDashRepeat;
    const float plain[8] = {kPlainU0, 0, kPlainU1, 0, kPlainU1, sv, kPlainU0, sv};
    for (const float across : {-hw, hw})
      quad({at(lo, across, -hy), at(hi, across, -hy), at(hi, across, hy), at(lo, across, hy)}, plain);
    for (const float along : {lo, hi})
      quad({at(along, -hw, -hy), at(along, hw, -hy), at(along, hw, hy), at(along, -hw, hy)}, plain);
    auto& r = *o.getComponent<Engine::MeshRenderer>();
    r.setMesh(std::move(v), std::move(t));
    r.uvs = std::move(uv);
    // The vertices are already in metres, so the slab size that box() stored here is replaced by
    // one.
    r.size = Vector3::one();
    r.texture = "road";
  }
  // Striped like the race's barriers.
  GameObject& rail(const char* name, const Vector3& centre, const Vector3& size) {
    GameObject& o = box(name, centre, size, Color::white(), Ostrel::GameLayer::Barrier);
    auto& r = *o.getComponent<Engine::MeshRenderer>();
    r.texture = "barrier";
    r.textureScale = 2;
    return o;
  }
  // A wedge rising along +z from the road to `kRampHeight`, dropping straight down at its end.
  void ramp(const char* name, float x, float z) {
    GameObject& o = w_.createObject(name);
    o.setLayer(Ostrel::GameLayer::Road);
    o.transform().setPosition({x, 0, z});
    const float hw = W / 2, h = kRampHeight, l = kRampLength;
    // Vertices 0 and 1 are the foot, 2 and 3 the raised edge, 4 and 5 the ground below that edge.
    // The triangles cover the slope, the drop at the end and the two sides; the bottom stays open.
    // Collider and renderer share this mesh, so what is seen is what is ridden.
    std::vector<Vector3> v = {{-hw, 0, 0}, {hw, 0, 0}, {-hw, h, l}, {hw, h, l}, {-hw, 0, l}, {hw, 0, l}};
    std::vector<int> t = {0, 2, 1, 1, 2, 3, 4, 5, 2, 5, 3, 2, 0, 4, 2, 1, 3, 5};
    o.addComponent<Engine::MeshCollider>().setMesh(v, t);
    o.addComponent<Engine::MeshRenderer>().setMesh(v, t);
    auto& r = *o.getComponent<Engine::MeshRenderer>();
    r.color = kRamp;
    r.texture = "soil";  // packed earth, tinted to the ramp's brown
    r.textureScale = 3;
  }
  Engine::Animator& cycleAnimator(GameObject& bike) {
    auto& a = bike.addComponent<Engine::Animator>();
    a.addState({"Ride", 1.0f, true, "", ""});
    a.addState({"Jump", 1.2f, false, "Landed", "Ride"});
    a.addState({"SecondJump", 1.4f, false, "Landed", "Ride"});
    a.addState({"Drift", 0.8f, false, "", "Ride"});
    a.addTransition("Jump", "Jump");
    a.addTransition("SecondJump", "SecondJump");
    a.addTransition("Drift", "Drift");
    return a;
  }
  // Builds either bicycle; only name, tag, layer, place, colour and power differ. The origin is
  // the centre of the contact sphere, so `at` needs y = kRideHeight to rest on the road, and child
  // offsets count from there: the hips at 0.72 are 1.12 m above the road.
  GameObject& bicycle(const char* name, const char* tag, int layer, const Vector3& at, Color paint,
                      float power) {
    GameObject& b = w_.createObject(name);
    b.setTag(tag);
    b.transform().setPosition(at);
    auto& rb = b.addComponent<Engine::Rigidbody>();
    rb.setMass(80);
    rb.setAngularDrag(0);
    auto& sphere = b.addComponent<Engine::SphereCollider>();
    sphere.setRadius(kRideHeight);
    sphere.setMaterial({"Tyre", 0.0f, 0.0f, 0.0f});  // the controller does the grip
    auto& controller = b.addComponent<Engine::BicycleController>();
    controller.pedallingPower = power;
    controller.groundMask = Ostrel::GameLayer::BicycleGroundMask;
    auto& frame = b.addComponent<Engine::MeshRenderer>();
    frame.size = {0.12f, 0.12f, 1.05f};
    frame.offset = {0, 0.35f, 0};
    frame.color = paint;
    frame.model = "bicycle";
    frame.modelNode = "Frame";
    for (float z : {-0.55f, 0.55f}) {
      GameObject& wheel = w_.createObject(z < 0 ? "WheelRear" : "WheelFront", &b.transform());
      wheel.transform().setLocalPosition({0, 0, z});
      wheel.transform().setLocalEulerAngles({0, 0, 90});
      // The model's axle runs along x: its own object turns it back from the wheel's axle frame.
      GameObject& look = w_.createObject("WheelModel", &wheel.transform());
      look.transform().setLocalEulerAngles({0, 0, -90});
      auto& r = look.addComponent<Engine::MeshRenderer>();
      r.primitive = Engine::Primitive::Cylinder;
      // The -90 above cancels the wheel's own 90, so this turn alone lays the cylinder, whose thin
      // axis is y, across the bicycle.
      r.rotation = Engine::Quaternion::euler(0, 0, 90);
      r.size = {0.7f, 0.06f, 0.7f};
      r.color = {0.08f, 0.08f, 0.08f, 1};
      r.model = "bicycle";
      r.modelNode = "Wheel";
    }
    // The rider: legs at the hips over the saddle, torso leaning to the bars, head on top; the
    // capsule stands in for the torso without the model.
    GameObject& rider = w_.createObject("Rider", &b.transform());
    rider.transform().setLocalPosition({0, 0.72f, -0.22f});
    auto& legs = rider.addComponent<Engine::MeshRenderer>();
    legs.model = "rider";
    legs.modelNode = "Legs";
    legs.size = Vector3::zero();  // nothing stands in for the legs
    GameObject& torso = w_.createObject("RiderTorso", &rider.transform());
    torso.transform().setLocalEulerAngles({40, 0, 0});
    auto& rr = torso.addComponent<Engine::MeshRenderer>();
    rr.primitive = Engine::Primitive::Capsule;
    rr.size = {0.38f, 1.0f, 0.38f};
    rr.offset = {0, 0.4f, 0};
    rr.color = paint;
    rr.model = "rider";
    rr.modelNode = "Torso";
    GameObject& head = w_.createObject("RiderHead", &torso.transform());
    head.transform().setLocalPosition({0, 0.85f, 0});
    // The turns add up along the parents: 40 degrees from the torso and -30 here leave the head
    // pitched 10 degrees forward.
    head.transform().setLocalEulerAngles({-30, 0, 0});  // looking ahead, not at the road
    auto& hr = head.addComponent<Engine::MeshRenderer>();
    hr.primitive = Engine::Primitive::Sphere;
    hr.size = Vector3::zero();
    hr.model = "rider";
    hr.modelNode = "Head";
    GameObject& pedals = w_.createObject("Pedals", &b.transform());
    // This animator sits on the child object, apart from the one cycleAnimator() puts on the
    // bicycle itself. AutoPeddleStop is given this one, while the zones and managers fetch the
    // bicycle's.
    auto& pa = pedals.addComponent<Engine::Animator>();
    pa.addState({"Pedal", 0.6f, true, "", ""});
    cycleAnimator(b);
    b.addComponent<Engine::SkidMarks>();
    b.addComponent<AutoPeddleStop>().myAnimator = &pa;
    // Has to follow the creation of wheels, rider and pedals so that they get the layer too.
    // Smoke, boost particles and trails are attached later by bicycles() and are not covered.
    b.setLayerRecursively(layer);
    return b;
  }

  // --- areas ---
  void course() {
    // The marked ranges stop half a road width short of the crossing centre line, so lane markings
    // do not run through the corner squares.
    road("RoadA", {0, 0, (kAz0 + kAz1) / 2}, {W, 1, kAz1 - kAz0}, false, kAz0, kBz - W / 2);
    road("RoadB", {kCx / 2, 0, kBz}, {kCx + W, 1, W}, true, W / 2, kCx - W / 2);
    road("RoadC", {kCx, 0, (kBz + kCz1) / 2}, {W, 1, kCz1 - kBz}, false, kBz + W / 2, kCz1);
    // Corner points at road height, not a rounded path. The ends are drawn in from the slab ends
    // by 4 m and 2 m, to z = -6 and z = 260.
    L.centreLine = {{0, 0, kAz0 + 4}, {0, 0, kBz}, {kCx, 0, kBz}, {kCx, 0, kCz1 - 2}};
  }

  // The two start side by side, 1.8 m either side of the centre line, with their contact spheres
  // just touching the road. The companion also gets an agent, a goal to follow and a spline walker
  // for its jumps.
  void bicycles() {
    L.player = &bicycle("PlayerBicycle", "Player", Ostrel::GameLayer::Player, {1.8f, kRideHeight, 0},
                        {0.9f, 0.2f, 0.15f, 1}, s_.playerPedallingPower);
    L.companion = &bicycle("CompanionBicycle", "Companion", Ostrel::GameLayer::Companion,
                           {-1.8f, kRideHeight, 0}, {0.15f, 0.45f, 0.95f, 1}, s_.companionPedallingPower);
    // The child names serve as keys: managers() finds TyreSmoke and boostPads() finds
    // BoostParticles by name under the player, so a rename must be made there as well.
    GameObject& smoke = particles("TyreSmoke", &L.player->transform(), {0, -0.3f, -0.6f}, true).gameObject();
    smoke.getComponent<Engine::ParticleSystem>()->emission.rateOverDistance = 2;
    // A light wisp behind the wheel: the chase view looks straight along it, so anything bigger
    // or denser covers the lower middle of the screen.
    Engine::ParticleSystem& boost =
        particles("BoostParticles", &L.player->transform(), {0, 0.2f, -0.8f}, false);
    boost.emission.rateOverTime = 20;
    boost.startLifetime = 0.8f;
    boost.startSize = 0.12f;
    boost.endSize = 0.45f;
    boost.startColor = {0.9f, 0.9f, 0.92f, 0.22f};
    for (float x : {-0.3f, 0.3f}) {
      GameObject& t = w_.createObject(x < 0 ? "BoostTrailL" : "BoostTrailR", &L.player->transform());
      t.transform().setLocalPosition({x, 0.4f, -0.6f});
      // boostPads() gathers the trail renderers found under the player, so another trail added to
      // the player would become a boost trail too.
      t.addComponent<Engine::TrailRenderer>();
    }

    GameObject& c = *L.companion;
    auto& agent = c.addComponent<Engine::NavMeshAgent>();
    agent.speed = s_.companionSpeed;
    agent.updatePosition = false;  // the bicycle controller rides the path
    c.getComponent<Engine::BicycleController>()->navigator = &agent;
    auto& walker = c.addComponent<Engine::SplineWalker>();
    walker.speed = s_.jumpSpeed;
    // Starts disabled so that the companion rides under its agent. Both jump zones hold a pointer
    // to this walker.
    walker.setEnabled(false);
    L.companionGoal = &w_.createObject("CompanionGoal");
    // 4 m before the end of C, at z = 258. That is past the finish line at 242, so the companion
    // crosses the line on the way to its goal.
    L.companionGoal->transform().setPosition({kCx, kRideHeight, kCz1 - 4});
    auto& follow = c.addComponent<Follow_Script>();
    follow.target = L.companionGoal;
    follow.myAgent = &agent;
    follow.canFollow = true;
    // The scene hands the companion back to its agent when a jump walk ends.
    walker.addEndListener([f = &follow] { f->StartFollowing(); });
  }

  // Each bicycle gets a hub of its own, so input read for one does not reach the other. The hub
  // pointers are kept because skid() needs the companion's and cameras() the player's.
  void controls() {
    GameObject& p = w_.createObject("keyboardControls");
    auto& hub = p.addComponent<controlHub>();
    auto& reader = p.addComponent<keyboardControls>();
    reader.ctrlHub = &p;
    reader.outsideControls = &hub;
    p.addComponent<PlayerAxisInput>().outsideControls = &hub;
    L.player->getComponent<Engine::BicycleController>()->input = &hub;
    playerHub_ = &hub;

    GameObject& c = w_.createObject("keyboardControlsCompanion");
    auto& chub = c.addComponent<controlHub>();
    auto& creader = c.addComponent<keyboardControlsCompanion>();
    creader.ctrlHub = &c;
    creader.outsideControls = &chub;
    creader.isforBuild = s_.companionForBuild;
    creader.sensitivity = s_.pointerSensitivity;
    L.companion->getComponent<Engine::BicycleController>()->input = &chub;
    companionHub_ = &chub;
  }

  void startArea() {
    box("StartLine", {0, 0.01f, 2.0f}, {W, 0.02f, 0.5f}, Color::white(), Layer::Default, false);
    for (float x : {-W / 2 - 0.4f, W / 2 + 0.4f})
      box("StartPost", {x, 2.0f, 2.0f}, {0.3f, 4.0f, 0.3f}, kRail, Layer::Default, false);
    // The banner reaches the outer faces of the posts: each post is centred 0.4 m outside the road
    // and is 0.3 m wide, so 2 * (0.4 + 0.15) gives the extra 1.1 m.
    box("StartBanner", {0, 4.2f, 2.0f}, {W + 1.1f, 0.6f, 0.2f}, {0.95f, 0.55f, 0.1f, 1}, Layer::Default,
        false);
    // Guard rails along the first straight; absent in build mode.
    rails_.push_back(&rail("Rbound_L", {-W / 2 - 0.25f, 0.5f, 60}, {0.3f, 1.0f, 110}));
    // Both rails cover z 5 to 115, and their inner faces stand 0.1 m outside the road edge.
    // managers() hands the pair to the game manager.
    rails_.push_back(&rail("Rbound_R", {W / 2 + 0.25f, 0.5f, 60}, {0.3f, 1.0f, 110}));
    bot_ = &w_.createObject("bot");
    // Stands 2.5 m outside the right-hand edge, with y at half its 1.8 m height so that it rests
    // at road level.
    bot_->transform().setPosition({W / 2 + 2.5f, 0.9f, 4});
    auto& r = bot_->addComponent<Engine::MeshRenderer>();
    r.primitive = Engine::Primitive::Capsule;
    r.size = {0.5f, 1.8f, 0.5f};
    r.color = {0.95f, 0.85f, 0.2f, 1};
  }

  void boostPads() {
    const Vector3 pads[] = {{0, 0, 25}, {0, 0, 95}, {kCx, 0, 150}};
    int n = 0;
    for (const Vector3& at : pads) {
      const std::string name = "BoostPad_" + std::to_string(++n);
      GameObject& pad = zone(name.c_str(), at, {4, 2, 3}, {1.0f, 0.6f, 0.05f, 0.9f});
      auto& boost = pad.addComponent<GiveBoost>();
      // Glow plays from the start, while Hit is created silent.
      boost.glowPart = &particles("Glow", &pad.transform(), {0, 0.1f, 0}, true);
      boost.glowPart->emission.rateOverTime = 12;
      boost.hitPart = &particles("Hit", &pad.transform(), {0, 0.3f, 0}, false);
      boost.boostParticles =
          L.player->transform().find("BoostParticles")->gameObject().getComponent<Engine::ParticleSystem>();
      // The pads have their own glow and hit effects, but all three share the player's one boost
      // particle system and its trails.
      for (auto* t : L.player->getComponentsInChildren<Engine::TrailRenderer>())
        boost.boostTrails.push_back(t);
      L.boostPads.push_back(&pad);
    }
  }

  // A jump has three pieces lined up along z: the ramp, a curve starting 4 m before its foot, and
  // a trigger zone centred on the start of that curve.
  void jumpRamps() {
    ramp("JumpRamp_1", 0, kRamp1Z);
    ramp("JumpRamp_2", kCx, kRamp2Z);
    auto spline = [&](const char* name, float x, float z) {
      GameObject& o = w_.createObject(name);
      auto& s = o.addComponent<Engine::BezierSpline>();
      const float y = kRideHeight, top = kRampHeight + 2.0f;
      // With the first ramp the curve starts at z = 56, is pulled up by two control points at
      // height 3, and lands at z = 77, 11 m past the ramp's end. It peaks halfway, at (0.4 + 3 * 3
      // + 3 * 3 + 0.4) / 8 = 2.35 m, close to z = 66 where the ramp is 1 m high.
      s.setPoints({{x, y, z}, {x, top, z + 6}, {x, top, z + 14}, {x, y, z + 21}});
      return &s;
    };
    Engine::BezierSpline* s1 = spline("JumpSpline_1", 0, kRamp1Z - 4);
    Engine::BezierSpline* s2 = spline("JumpSpline_2", kCx, kRamp2Z - 4);
    const float zones[] = {kRamp1Z - 4, kRamp2Z - 4};
    const float xs[] = {0, kCx};
    // Both zones receive both curves and differ in place and in jumpCount, 1 or 2. The walker and
    // the animator are the companion's.
    for (int i = 0; i < 2; ++i) {
      const std::string name = "JumpZone_" + std::to_string(i + 1);
      GameObject& z = zone(name.c_str(), {xs[i], 0, zones[i]}, {W, 3, 3}, {0.2f, 0.85f, 0.3f, 0.5f});
      auto& j = z.addComponent<MakeItJump>();
      j.jumpSpline1 = s1;
      j.jumpSpline2 = s2;
      j.myWalker = L.companion->getComponent<Engine::SplineWalker>();
      j.companionAnimatior = L.companion->getComponent<Engine::Animator>();
      j.jumpCount = i + 1;
      L.jumpZones.push_back(&z);
    }
  }

  // Needs bicycles() and controls() to have run, since it copies their pointers. The controller
  // and hub it hands over are the companion's, while the animators are one from each bicycle.
  SkidTrigger& skid(GameObject& z, bool drift) {
    auto& s = z.addComponent<SkidTrigger>();
    s.playerCycle = L.player->getComponent<Engine::Animator>();
    s.companionCycle = L.companion->getComponent<Engine::Animator>();
    s.cycleCode = L.companion->getComponent<Engine::BicycleController>();
    s.outsideControls = companionHub_;
    s.isSkidTrigger = drift;
    return s;
  }

  void driftZones() {
    // Centred 3 m before the first bend and 18 m long, so it covers z 112 to 130. The second zone
    // is the square where B meets C.
    GameObject& d1 = zone("DriftZone_1", {0, 0, kBz - 3}, {W, 3, 18}, {0.3f, 0.5f, 1.0f, 0.35f});
    GameObject& d2 = zone("DriftZone_2", {kCx, 0, kBz}, {W, 3, W}, {0.3f, 0.5f, 1.0f, 0.35f});
    skid(d1, true);
    skid(d2, true);
    L.driftZones = {&d1, &d2};
  }

  void finish() {
    GameObject& f = zone("FinishZone", {kCx, 0, kFinishZ}, {W, 3, 2}, {1, 1, 1, 1});
    GameObject& confetti = particles("Confetti", nullptr, {kCx, 3.5f, kFinishZ + 2}, true).gameObject();
    confetti.getComponent<Engine::ParticleSystem>()->emission.rateOverTime = 60;
    // The particles are set to play on awake, but the inactive object keeps them hidden until it
    // is switched on. The finish zone's SkidTrigger gets the pointer.
    confetti.setActive(false);
    // The finish uses the same component as the drift zones, told apart by isSkidTrigger being
    // false.
    skid(f, false).confetti = &confetti;
    // resultText is assigned only if the menu manager, its ContinueUi and a child named "Result"
    // all exist; otherwise it keeps its default.
    auto& result = f.addComponent<FinishResult>();
    result.playerRb = L.player->getComponent<Engine::Rigidbody>();
    // The continue screen is the menu manager's (absent when the level is built on its own).
    if (Ui_Manager::instance && Ui_Manager::instance->ContinueUi)
      if (Engine::Transform* t = Ui_Manager::instance->ContinueUi->transform().find("Result"))
        result.resultText = t->gameObject().getComponent<Engine::Text>();
    for (float x : {kCx - W / 2 - 0.4f, kCx + W / 2 + 0.4f})
      box("FinishPost", {x, 2.0f, kFinishZ}, {0.3f, 4.0f, 0.3f}, kRail, Layer::Default, false);
    // Its far face is flush with the end of C: centred at 261.8 and 0.4 m thick, it covers z 261.6
    // to 262.
    rail("EndWall", {kCx, 0.75f, kCz1 - 0.2f}, {W + 0.6f, 1.5f, 0.4f});
    box("FinishBanner", {kCx, 4.2f, kFinishZ}, {W + 1.1f, 0.6f, 0.2f}, {0.1f, 0.1f, 0.1f, 1}, Layer::Default,
        false);
    L.finishZone = &f;
  }

  void failZones() {
    // Water far below the whole course, and a pond just below the outside of the first bend.
    auto fail = [&](const char* name, const Vector3& c, const Vector3& size) {
      GameObject& o = box(name, c, size, {0.1f, 0.25f, 0.45f, 1}, Layer::Default);
      // box() adds a solid collider, and making it a trigger lets a falling bicycle pass into the
      // volume instead of landing on it.
      o.getComponent<Engine::BoxCollider>()->setIsTrigger(true);
      o.addComponent<FailTrigger>().player = L.player;
      L.failZones.push_back(&o);
    };
    // The top is 8 m below the road, and the area covers x -80 to 184 and z -60 to 300, well
    // beyond the slabs on every side.
    fail("FailZone_Below", {kCx / 2, -9, 120}, {kCx + 160, 2, 360});
    // The top is 3 m below the road. It begins at z = 131, 1 m past the end of A, to catch a rider
    // who goes straight on at the first bend.
    fail("FailZone_Bend", {-6, -3.5f, kAz1 + 16}, {40, 1, 30});
  }

  void cameras() {
    GameObject& chooser = w_.createObject("CameraController");
    auto& cc = chooser.addComponent<CameraController>();
    auto vcam = [&](const char* name, GameObject& target) {
      GameObject& o = w_.createObject(name);
      // Begins 3 m above and 7 m behind the target, which faces +z at the start.
      o.transform().setPosition(target.transform().position() + Vector3{0, 3.0f, -7.0f});
      auto& v = o.addComponent<Engine::VirtualCamera>();
      v.follow = &target.transform();
      return &v;
    };
    cc.playerFollowCam = vcam("PlayerFollowCam", *L.player);
    cc.companionFollowCam = vcam("CompanionFollowCam", *L.companion);
    GameObject& main = w_.createObject("MainCamera");
    main.addComponent<Engine::Camera>().depth = 0;
    main.addComponent<Engine::CameraBrain>();

    // The chase camera drives its own camera, below the main one in depth.
    GameObject& back = w_.createObject("BackCamera");
    auto& backCam = back.addComponent<Engine::Camera>();
    backCam.depth = -1;
    GameObject& around = w_.createObject("AroundCamera");
    auto& aroundCam = around.addComponent<Engine::Camera>();
    aroundCam.depth = -2;
    GameObject& sw = w_.createObject("camSwitcher");
    auto& chase = sw.addComponent<camSwitcher>();
    chase.backCamera = &backCam;
    chase.aroundCamera = &aroundCam;
    chase.cameraTarget = &L.player->transform();
    chase.ctrlHub = &playerHub_->gameObject();
    chase.outsideControls = playerHub_;
  }

  // Runs after the bicycles and the start area, because it passes on their bodies, smoke, rails
  // and bot.
  void managers() {
    GameObject& gm = w_.createObject("GameManager");
    auto& g = gm.addComponent<GameManager>();
    g.isBuildMode = s_.isBuildMode;
    g.bot = bot_;
    g.playerRb = L.player->getComponent<Engine::Rigidbody>();
    g.tyreSmoke = L.player->transform().find("TyreSmoke")
                      ? &L.player->transform().find("TyreSmoke")->gameObject()
                      : nullptr;
    g.Rbounds = rails_;

    // Level end and landing events of the companion's animations.
    auto& events = L.companion->addComponent<AnimationTriggersCompaninon>();
    events.myAnimator = L.companion->getComponent<Engine::Animator>();
    events.playerAnimatior = L.player->getComponent<Engine::Animator>();
    events.companionAnimator = events.myAnimator;
    // This component sits on the companion, yet the skid marks and smoke it is given belong to the
    // player.
    events.skidmarks = L.player->getComponent<Engine::SkidMarks>();
    events.tyreSmoke = g.tyreSmoke ? g.tyreSmoke->getComponent<Engine::ParticleSystem>() : nullptr;
    L.player->addComponent<AnimationTriggers>();
  }

  void navMesh() {
    std::string error;
    Engine::NavMeshSettings ns;
    ns.cellSize = 0.4f;
    // A failed build does not stop the level: the reason goes to the log and build() still returns
    // L.
    if (!w_.system<Engine::NavMesh>().build(L.walkVertices, L.walkTriangles, ns, &error))
      w_.log().error("bicycle level: " + error);
  }

  Engine::World& w_;
  const BikeSettings& s_;
  const float W;
  BicycleLevel L;
  // Null until controls() has run; the same holds for the companion's hub.
  controlHub* playerHub_ = nullptr;
  controlHub* companionHub_ = nullptr;
  GameObject* bot_ = nullptr;
  std::vector<GameObject*> rails_;
};

}  // namespace

// Can be called directly, without the boot scene, which is why it registers the layer names
// itself. The builder lasts for this one call, and the returned record points at objects created
// in the world.
BicycleLevel BuildBicycleLevelScene(Engine::World& world, const BikeSettings& settings,
                                    const std::vector<LevelExtension>& extensions) {
  Ostrel::GameLayer::registerLayerNames(world.layers());
  return LevelBuilder(world, settings).build(extensions);
}

void RegisterBikeScenes(Engine::World& world, const BikeSettings& settings,
                        std::vector<LevelExtension> extensions) {
  Ostrel::GameLayer::registerLayerNames(world.layers());
  Engine::OfflineSdkSettings sdk;
  sdk.failInitialization = settings.sdkFailInitialization;
  // Set before the boot scene is loaded below, so the offline settings are in place by then.
  world.system<Engine::Social>().useOffline(sdk);
  static_assert(kBootScene != kBicycleLevelScene, "the boot scene and the level need their own build index");
  world.registerScene(kBootScene, "Boot", [](Engine::World& w) { BuildBootScene(w); });
  world.registerScene(kBicycleLevelScene, "BicycleLevel",
                      [settings, ext = std::move(extensions)](Engine::World& w) {
                        // settings and ext are the callback's own copies, so they stay valid for
                        // later loads after the caller's objects are gone.
                        BuildBicycleLevelScene(w, settings, ext);
                      });
  world.loadScene(kBootScene);
}

}  // namespace Ostrel::Scenes
