#include "scenes/LevelTraffic.h"
#include "game/GameLayers.h"

#include <cmath>
#include <string>

#include "platform/effects/ParticleSystem.h"
#include "platform/heightmap/Terrain.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/vehicle/WheelCollider.h"
#include "terrain/TerrainController.h"
#include "terrain/TyreTracks.h"
#include "traffic/AIPath.h"
#include "traffic/SimpleAICarController.h"

namespace Ostrel::Scenes {

using Engine::Color;
using Engine::GameObject;
using Engine::Vector3;
namespace Layer = Engine::Layer;
namespace Mathf = Engine::Mathf;

namespace {

// The loop: a stadium in the field between straights A (x = 0) and C (x = 104), below B.
constexpr float kLoopX = 52, kLoopZ = 56;  // centre
constexpr float kLoopHalfStraight = 35;    // straights along z
constexpr float kLoopRadius = 18;          // the bends
constexpr float kLoopRoadWidth = 7;
constexpr int kArcPoints = 6;  // waypoints per bend, its ends excluded
constexpr int kCars = 3;
constexpr float kCarSpacing = 10;  // m between the cars at the start

// The mound: across straight C, after the second jump's landing and before the finish.
constexpr float kMoundX = 104, kMoundZ0 = 205, kMoundSize = 24;
constexpr float kMoundBase = -0.05f, kMoundHeight = 0.5f;  // m; fraction 0.1 is road level
constexpr int kMoundRes = 129;
constexpr float kMoundRamp = 5;  // m of slope at each end
// Along both edges the ground lies just under the road's top, so tyres there meet the road:
// a dent patch (1.1 m each side of the tyre) would reach past the edge and be refused.
constexpr float kMoundMargin = 1.5f;

// Waypoints around the stadium, starting mid-way up the straight at larger x (heading +z).
std::vector<Vector3> loopPoints() {
  std::vector<Vector3> out;
  const float xr = kLoopX + kLoopRadius, xl = kLoopX - kLoopRadius;
  const float zTop = kLoopZ + kLoopHalfStraight, zBottom = kLoopZ - kLoopHalfStraight;
  auto arc = [&](float cz, float fromDeg) {
    for (int i = 0; i <= kArcPoints + 1; ++i) {
      const float a = (fromDeg + 180.0f * static_cast<float>(i) / (kArcPoints + 1)) * Mathf::Deg2Rad;
      out.push_back({kLoopX + kLoopRadius * std::cos(a), 0, cz + kLoopRadius * std::sin(a)});
    }
  };
  out.push_back({xr, 0, kLoopZ});
  out.push_back({xr, 0, kLoopZ + kLoopHalfStraight / 2});
  arc(zTop, 0);  // (xr, zTop) round to (xl, zTop)
  out.push_back({xl, 0, kLoopZ + kLoopHalfStraight / 2});
  out.push_back({xl, 0, kLoopZ});
  out.push_back({xl, 0, kLoopZ - kLoopHalfStraight / 2});
  arc(zBottom, 180);  // (xl, zBottom) round to (xr, zBottom)
  out.push_back({xr, 0, kLoopZ - kLoopHalfStraight / 2});
  return out;
}

GameObject& drawn(Engine::World& w, const char* name, Engine::Transform* parent, const Vector3& local,
                  const Vector3& size, Color color, Engine::Primitive shape = Engine::Primitive::Box) {
  GameObject& o = w.createObject(name, parent);
  if (parent)
    o.transform().setLocalPosition(local);
  else
    o.transform().setPosition(local);
  auto& r = o.addComponent<Engine::MeshRenderer>();
  r.primitive = shape;
  r.size = size;
  r.color = color;
  return o;
}

void loopRoad(Engine::World& w, const std::vector<Vector3>& points) {
  const float x0 = kLoopX - kLoopRadius - 8, x1 = kLoopX + kLoopRadius + 8;
  const float z0 = kLoopZ - kLoopHalfStraight - kLoopRadius - 6,
              z1 = kLoopZ + kLoopHalfStraight + kLoopRadius + 6;
  const Vector3 size{x1 - x0, 1, z1 - z0};
  GameObject& ground =
      drawn(w, "TrafficGround", nullptr, {(x0 + x1) / 2, -0.5f, (z0 + z1) / 2}, size, Color::white());
  ground.setLayer(Ostrel::GameLayer::Ground);
  auto& grass = *ground.getComponent<Engine::MeshRenderer>();
  grass.texture = "grass";
  grass.textureScale = 6;
  ground.addComponent<Engine::BoxCollider>().setSize(size);
  // The road itself is paint on that ground: one strip per stretch between waypoints.
  GameObject& road = w.createObject("TrafficLoopRoad");
  for (size_t i = 0; i < points.size(); ++i) {
    const Vector3 a = points[i], b = points[(i + 1) % points.size()];
    const Vector3 d = b - a;
    GameObject& s = drawn(w, "LoopStrip", &road.transform(), (a + b) * 0.5f + Vector3{0, 0.01f, 0},
                          {kLoopRoadWidth, 0.02f, d.magnitude() + 2.5f}, {1.3f, 1.3f, 1.3f, 1});
    auto& r = *s.getComponent<Engine::MeshRenderer>();
    r.texture = "asphalt";
    r.textureScale = 6;
    s.transform().setRotation(Engine::Quaternion::lookRotation(d));
  }
}

SimpleAICarController& car(Engine::World& w, int index, AIPath& path, const Vector3& at, Color paint) {
  const std::string name = "TrafficCar_" + std::to_string(index);
  GameObject& c = w.createObject(name);
  c.transform().setPosition(at);  // facing +z, along the loop's first straight
  const Vector3 body{1.7f, 0.5f, 3.9f};
  c.addComponent<Engine::BoxCollider>().setSize(body);
  auto& look = c.addComponent<Engine::MeshRenderer>();
  look.size = body;
  look.color = paint;
  look.model = "car";  // body and cabin; the box stands in without the model
  look.modelNode = "Body";
  auto& rb = c.addComponent<Engine::Rigidbody>();
  rb.setMass(1200);

  auto& ai = c.addComponent<SimpleAICarController>();
  ai.path = &path;
  ai.aiCarPower = 350;
  ai.maxSpeed = 30;
  ai.aiCarBrakePower = 3000;
  ai.waypointDist = 4;
  const Vector3 spots[4] = {
      {-0.8f, -0.1f, 1.3f}, {0.8f, -0.1f, 1.3f}, {-0.8f, -0.1f, -1.3f}, {0.8f, -0.1f, -1.3f}};
  const char* names[4] = {"FL", "FR", "RL", "RR"};
  for (size_t i = 0; i < 4; ++i) {
    GameObject& wo = w.createObject(std::string("Wheel") + names[i], &c.transform());
    wo.transform().setLocalPosition(spots[i]);
    auto& wc = wo.addComponent<Engine::WheelCollider>();
    wc.setRadius(0.35f);
    wc.setSuspensionDistance(0.3f);
    wc.setSpring(35000);
    wc.setDamper(4500);
    ai.collidersOfWheels[i] = &wc;
    // The visible wheel takes the simulated pose (spin and steering); its tyre is the model's wheel.
    GameObject& mesh = w.createObject(std::string("WheelMesh") + names[i], &c.transform());
    auto* tyre = drawn(w, "Tyre", &mesh.transform(), {}, {0.7f, 0.25f, 0.7f}, {0.08f, 0.08f, 0.08f, 1},
                       Engine::Primitive::Cylinder)
                     .getComponent<Engine::MeshRenderer>();
    tyre->rotation = Engine::Quaternion::euler(0, 0, 90);  // the cylinder across the axle
    tyre->model = "car";
    tyre->modelNode = "Wheel";
    ai.wheelMeshes[i] = &mesh;
    if (i >= 2) {
      GameObject& smoke = w.createObject(std::string("TyreSmoke") + names[i], &c.transform());
      smoke.transform().setLocalPosition(spots[i] + Vector3{0, -0.45f, 0});
      auto& ps = smoke.addComponent<Engine::ParticleSystem>();
      ps.playOnAwake = false;
      ps.emission.rateOverTime = 30;
      ai.tyreSmokes.push_back(&ps);
    }
  }
  return ai;
}

// Fraction of the vertical size along the mound: under the road at both edges, then rising
// from road level to 0.15 m above it.
float moundProfile(float z) {
  auto smooth = [](float t) {
    t = Mathf::clamp01(t);
    return t * t * (3 - 2 * t);
  };
  const float in = std::min(z, kMoundSize - z) - kMoundMargin;
  if (in < 0) return 0.05f;
  return 0.1f + 0.3f * smooth(in / kMoundRamp);
}

TerrainController& mound(Engine::World& w) {
  GameObject& o = w.createObject("DirtMound");
  o.setLayer(Ostrel::GameLayer::PostProcessing);
  o.transform().setPosition({kMoundX - kMoundSize / 2, kMoundBase, kMoundZ0});
  Engine::Terrain& t = Engine::Terrain::create(o, kMoundRes, {kMoundSize, kMoundHeight, kMoundSize});
  Engine::HeightGrid h(kMoundRes, kMoundRes);
  for (int r = 0; r < kMoundRes; ++r) {
    const float f = moundProfile(kMoundSize * static_cast<float>(r) / (kMoundRes - 1));
    for (int c = 0; c < kMoundRes; ++c) h(r, c) = f;
  }
  t.terrainData().setHeights(0, 0, h);
  // Small, shallow dents: a 12-sample patch (2.2 m, radius 0.56 m), 2 cm a dent, 8 cm at most.
  auto& tc = o.addComponent<TerrainController>();
  tc.setDamageRadius(12);
  tc.setDamageAmount(0.04f);
  tc.setMinHeightClamp(0.16f);
  return tc;
}

void tyreTracks(Engine::World& w, GameObject& bicycle, std::vector<TyreTracks*>& out) {
  // Own points under the wheel hubs: the wheel visuals are turned onto their axles, and the
  // ray runs down the object's own down axis.
  for (float z : {0.55f, -0.55f}) {
    GameObject& o = w.createObject(z > 0 ? "TyreTrackFront" : "TyreTrackRear", &bicycle.transform());
    o.setLayer(bicycle.layer());
    o.transform().setLocalPosition({0, 0, z});
    auto& t = o.addComponent<TyreTracks>();
    t.maxDistance = 0.6f;   // from the hub height (0.4 m) to a little below the ground
    t.castSpacing = 0.25f;  // under half a dent's width: still one unbroken rut
    out.push_back(&t);
  }
}

}  // namespace

LevelTraffic BuildLevelTraffic(Engine::World& world, BicycleLevel& level) {
  LevelTraffic out;
  const std::vector<Vector3> points = loopPoints();
  loopRoad(world, points);
  GameObject& loop = world.createObject("TrafficLoop");
  out.loop = &loop.addComponent<AIPath>();
  out.loop->lineColor = {1.0f, 0.85f, 0.1f, 1};
  for (size_t i = 0; i < points.size(); ++i)
    world.createObject("Waypoint_" + std::to_string(i), &loop.transform()).transform().setPosition(points[i]);
  const Color paints[kCars] = {{0.85f, 0.15f, 0.12f, 1}, {0.95f, 0.75f, 0.1f, 1}, {0.2f, 0.6f, 0.9f, 1}};
  for (int i = 0; i < kCars; ++i) {
    // In a queue behind the first waypoint, so they all take the loop in its order.
    const Vector3 at = points[0] + Vector3{0, 0.7f, -6.0f - kCarSpacing * static_cast<float>(i)};
    out.cars.push_back(&car(world, i + 1, *out.loop, at, paints[i]));
  }
  out.mound = &mound(world);
  for (GameObject* bike : {level.player, level.companion})
    if (bike) tyreTracks(world, *bike, out.tyreTracks);
  return out;
}

}  // namespace Ostrel::Scenes
