#include "race/track/RoadObject.h"

#include <cmath>

#include "game/GameLayers.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"

namespace Ostrel {

using Engine::GameObject;
using Engine::Quaternion;
using Engine::Vector3;

namespace {

// Horizontal unit direction from the outer towards the inner edge of cross-section i.
Vector3 across(const Road::VertexData& d, size_t i) {
  Vector3 a = d.innerVertices[i] - d.outerVertices[i];
  a.y = 0;
  return a.normalized();
}

// A closed strip of quads between two rows of points, two triangles per cross-section.
void addStrip(std::vector<Vector3>& vertices, std::vector<int>& triangles, const std::vector<Vector3>& left,
              const std::vector<Vector3>& right) {
  const int n = static_cast<int>(left.size());
  const int base = static_cast<int>(vertices.size());
  for (int i = 0; i < n; ++i) {
    vertices.push_back(left[i]);
    vertices.push_back(right[i]);
  }
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const int l0 = base + 2 * i, r0 = l0 + 1, l1 = base + 2 * j, r1 = l1 + 1;
    triangles.insert(triangles.end(), {l0, r1, r0, l0, l1, r1});
  }
}

GameObject& meshChild(Engine::World& world, GameObject& parent, const char* name, int layer,
                      std::vector<Vector3> vertices, std::vector<int> triangles) {
  GameObject& obj = world.createObject(name, &parent.transform());
  obj.setLayer(layer);
  obj.addComponent<Engine::MeshCollider>().setMesh(std::move(vertices), std::move(triangles));
  return obj;
}

// Long boxes along a closed line: each one spans as many points as it can while every point it
// passes stays within maxSag of its axis, so straights take few boxes and bends more.
int addBarrierLine(Engine::World& world, GameObject& parent, const std::vector<Vector3>& line,
                   const RoadObjectSettings& s) {
  const int n = static_cast<int>(line.size());
  int count = 0;
  int a = 0;
  while (a < n) {
    int e = a + 1;
    while (e + 1 <= n) {
      const int candidate = e + 1;
      const Vector3 p = line[a], q = line[candidate % n];
      const Vector3 axis = q - p;
      const float len = axis.magnitude();
      if (len > s.barrierMaxLength) break;
      bool fits = true;
      for (int k = a + 1; k < candidate && fits; ++k) {
        const Vector3 off = line[k % n] - p;
        const Vector3 lateral = off - axis * (Vector3::dot(off, axis) / (len * len));
        fits = lateral.magnitude() <= s.barrierMaxSag;
      }
      if (!fits) break;
      e = candidate;
    }
    const Vector3 p = line[a], q = line[e % n];
    const Vector3 axis = q - p;
    GameObject& box = world.createObject("Barrier", &parent.transform());
    box.setLayer(Ostrel::GameLayer::Barrier);
    box.transform().setLocalPosition((p + q) * 0.5f + Vector3::up() * (s.barrierHeight * 0.5f));
    box.transform().setLocalRotation(Quaternion::lookRotation(axis, Vector3::up()));
    // Half a thickness longer at each end so that neighbouring boxes close the joint on a bend.
    box.addComponent<Engine::BoxCollider>().setSize(
        Vector3(s.barrierThickness, s.barrierHeight, axis.magnitude() + s.barrierThickness));
    ++count;
    a = e;
  }
  return count;
}

}  // namespace

RoadObject BuildRoadObject(Engine::World& world, const std::string& vertexDataText, const std::string& source,
                           const RoadObjectSettings& s) {
  const Road::VertexData data = Road::VertexData::FromJson(vertexDataText, source, s.position);
  const size_t n = data.innerVertices.size();

  RoadObject out;
  GameObject& obj = world.createObject("Road");
  obj.transform().setPosition(s.position);
  out.object = &obj;

  // Surface and verges in the road object's space, where the vertices already are.
  std::vector<Vector3> inner(data.innerVertices.begin(), data.innerVertices.begin() + static_cast<long>(n));
  std::vector<Vector3> outer(data.outerVertices.begin(), data.outerVertices.begin() + static_cast<long>(n));
  std::vector<Vector3> vertices;
  std::vector<int> triangles;
  addStrip(vertices, triangles, outer, inner);
  out.surface = &meshChild(world, obj, "RoadSurface", Ostrel::GameLayer::Road, std::move(vertices),
                           std::move(triangles));

  std::vector<Vector3> innerFar(n), outerFar(n), innerBarrier(n), outerBarrier(n);
  const float barrierOffset = s.vergeWidth + s.barrierThickness * 0.5f;
  for (size_t i = 0; i < n; ++i) {
    const Vector3 dir = across(data, i);
    innerFar[i] = inner[i] + dir * s.vergeWidth;
    outerFar[i] = outer[i] - dir * s.vergeWidth;
    innerBarrier[i] = inner[i] + dir * barrierOffset;
    outerBarrier[i] = outer[i] - dir * barrierOffset;
  }
  vertices.clear();
  triangles.clear();
  addStrip(vertices, triangles, inner, innerFar);
  addStrip(vertices, triangles, outerFar, outer);
  out.verges =
      &meshChild(world, obj, "Verges", Ostrel::GameLayer::Ground, std::move(vertices), std::move(triangles));

  GameObject& barriers = world.createObject("Barriers", &obj.transform());
  barriers.setLayer(Ostrel::GameLayer::Barrier);
  out.barriers = &barriers;
  out.barrierCount =
      addBarrierLine(world, barriers, innerBarrier, s) + addBarrierLine(world, barriers, outerBarrier, s);

  // The cone template: a light dynamic box standing on the road when placed 0.5 m above it.
  GameObject& cone = world.createObject("Cone", &obj.transform());
  cone.setLayer(Ostrel::GameLayer::Cone);
  cone.setActive(false);
  cone.addComponent<Engine::Rigidbody>().setMass(s.coneMass);
  auto& coneBox = cone.addComponent<Engine::BoxCollider>();
  coneBox.setSize({0.4f, 0.7f, 0.4f});
  coneBox.setCenter({0, -0.15f, 0});
  out.coneTemplate = &cone;

  Road& road = obj.addComponent<Road>();
  road.vertexData = vertexDataText;
  road.vertexDataName = source;
  road.spawnCones = s.spawnCones;
  road.conePrefab = &cone;
  out.road = &road;
  return out;
}

RoadObject LoadRoadObject(Engine::World& world, const std::string& path, const RoadObjectSettings& settings) {
  return BuildRoadObject(world, Road::ReadVertexDataFile(path), path, settings);
}

}  // namespace Ostrel
