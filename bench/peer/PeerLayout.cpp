/*
 * Flattens a built race world into plain Bullet data. Meshes are baked to world space, box
 * colliders are sorted into barriers and cones by their object's layer, and start poses and
 * centre-line points are copied in order.
 */
#include "PeerLayout.h"

#include "game/GameLayers.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"

namespace Peer {

namespace {
btVector3 v(const Engine::Vector3& a) { return {a.x, a.y, a.z}; }
btQuaternion q(const Engine::Quaternion& a) { return {a.x, a.y, a.z, a.w}; }

Mesh meshOf(Engine::GameObject& obj) {
  const auto& c = *obj.getComponent<Engine::MeshCollider>();
  Mesh m;
  // World-space vertices let the receiver add the mesh with an identity pose.
  for (const Engine::Vector3& p : c.vertices()) m.vertices.push_back(v(obj.transform().transformPoint(p)));
  m.triangles = c.triangles();
  return m;
}
}  // namespace

Layout LayoutOf(Engine::World& world, const Ostrel::Scenes::RaceScene& scene) {
  Layout out;
  out.road = meshOf(*scene.road.surface);
  out.verges = meshOf(*scene.road.verges);
  for (Engine::BoxCollider* b : world.findObjectsOfType<Engine::BoxCollider>()) {
    Engine::GameObject& obj = b->gameObject();
    const Engine::Transform& t = obj.transform();
    // Bullet boxes are centred on their pose and sized by half extents, so the collider's centre
    // offset goes into the origin and its size is halved.
    if (obj.layer() == Ostrel::GameLayer::Barrier)
      out.barriers.push_back(
          {btTransform(q(t.rotation()), v(t.transformPoint(b->center()))), v(b->size() * 0.5f)});
    else if (obj.layer() == Ostrel::GameLayer::Cone) {
      out.cones.push_back(btTransform(q(t.rotation()), v(t.transformPoint(b->center()))));
      // Size and mass are kept once for all cones, so the last one visited decides both.
      out.coneHalfExtents = v(b->size() * 0.5f);
      if (auto* rb = obj.getComponent<Engine::Rigidbody>()) out.coneMass = rb->mass();
    }
  }
  for (const Ostrel::MotorcycleAgent* a : scene.riders)
    out.starts.push_back(btTransform(q(a->transform().rotation()), v(a->transform().position())));
  const Ostrel::Road& road = *scene.road.road;
  for (int i = 0; i < road.frameCount(); ++i) out.centreLine.push_back(v(road.GetFrame(i).Position()));
  return out;
}

}  // namespace Peer
