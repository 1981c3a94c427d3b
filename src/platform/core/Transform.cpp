/*
 * Keeps a tree of poses in which each node stores its position, rotation and scale relative to its
 * parent, and world values are worked out on demand by walking up the parents. World setters run
 * the other way, converting the given pose into the parent's space before storing it. Nothing is
 * cached, so moving a parent moves its descendants without touching them. The setters end in
 * touch(), which stamps the node and queues it with the world, and hierarchyStamp() combines those
 * stamps along the chain of parents.
 */
#include "platform/core/Transform.h"

#include <algorithm>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"

namespace Engine {

// Each call takes a new stamp, but queued_ keeps the pointer from entering touched_ again while it
// is set.
void Transform::touch() {
  World& w = owner_->world();
  stamp_ = w.nextStamp();
  if (!queued_) {
    queued_ = true;
    w.touched_.push_back(this);
  }
}

Vector3 Transform::transformPoint(const Vector3& p) const {
  // Scale, then rotation, then offset: with position (1,0,0), scale 2 and no rotation, (3,0,0)
  // becomes (7,0,0) in the parent's space.
  Vector3 q = localPosition_ + localRotation_ * Vector3::scale(localScale_, p);
  return parent_ ? parent_->transformPoint(q) : q;
}

Vector3 Transform::inverseTransformPoint(const Vector3& p) const {
  // The outermost parent is undone first, the reverse of transformPoint. An axis with zero scale
  // gives 0 instead of a division by zero.
  Vector3 q = parent_ ? parent_->inverseTransformPoint(p) : p;
  Vector3 v = localRotation_.inverse() * (q - localPosition_);
  return {localScale_.x != 0 ? v.x / localScale_.x : 0, localScale_.y != 0 ? v.y / localScale_.y : 0,
          localScale_.z != 0 ? v.z / localScale_.z : 0};
}

Vector3 Transform::transformVector(const Vector3& v) const {
  Vector3 q = localRotation_ * Vector3::scale(localScale_, v);
  return parent_ ? parent_->transformVector(q) : q;
}

Vector3 Transform::inverseTransformVector(const Vector3& v) const {
  Vector3 q = parent_ ? parent_->inverseTransformVector(v) : v;
  Vector3 r = localRotation_.inverse() * q;
  return {localScale_.x != 0 ? r.x / localScale_.x : 0, localScale_.y != 0 ? r.y / localScale_.y : 0,
          localScale_.z != 0 ? r.z / localScale_.z : 0};
}

Vector3 Transform::position() const {
  return parent_ ? parent_->transformPoint(localPosition_) : localPosition_;
}

Quaternion Transform::rotation() const {
  return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

Vector3 Transform::lossyScale() const {
  // A product per axis that ignores rotation, so it cannot express the skew of a rotated child
  // under an unevenly scaled parent.
  return parent_ ? Vector3::scale(parent_->lossyScale(), localScale_) : localScale_;
}

void Transform::setPosition(const Vector3& p) {
  localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
  touch();
}

void Transform::setRotation(const Quaternion& q) {
  localRotation_ = (parent_ ? parent_->rotation().inverse() * q : q).normalized();
  touch();
}

void Transform::setPositionAndRotation(const Vector3& p, const Quaternion& q) {
  setPosition(p);
  setRotation(q);
}

// Without touch() neither the stamp nor the queue changes, so hierarchyStamp() does not show this
// move.
void Transform::setWorldPoseSilently(const Vector3& p, const Quaternion& q) {
  localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
  localRotation_ = (parent_ ? parent_->rotation().inverse() * q : q).normalized();
}

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

void Transform::translate(const Vector3& d, Space space) {
  setPosition(position() + (space == Space::Self ? transformDirection(d) : d));
}

void Transform::rotate(const Vector3& axis, float degrees, Space space) {
  Quaternion r = Quaternion::angleAxis(degrees, axis);
  // Multiplying on the right turns about the node's own axes; rotateInWorld multiplies on the
  // left, for world axes.
  if (space == Space::Self)
    setLocalRotation(localRotation_ * r);
  else
    rotateInWorld(r);
}

void Transform::rotate(const Vector3& eulers, Space space) {
  Quaternion r = Quaternion::euler(eulers);
  if (space == Space::Self)
    setLocalRotation(localRotation_ * r);
  else
    rotateInWorld(r);
}

void Transform::rotateInWorld(const Quaternion& r) {
  if (!parent_) {
    setRotation(r * localRotation_);
    return;
  }
  // setRotation(r * rotation()) with the parents' rotation worked out once, not twice (the
  // wheels turn their models this way every step).
  const Quaternion above = parent_->rotation();
  localRotation_ = (above.inverse() * (r * (above * localRotation_))).normalized();
  touch();
}

void Transform::rotateAround(const Vector3& point, const Vector3& axis, float degrees) {
  Quaternion r = Quaternion::angleAxis(degrees, axis);
  setPosition(point + r * (position() - point));
  setRotation(r * rotation());
}

void Transform::lookAt(const Vector3& target, const Vector3& up) {
  Vector3 d = target - position();
  if (d.sqrMagnitude() > 0) setRotation(Quaternion::lookRotation(d, up));
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

bool Transform::isChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

// Changes the links alone: the local values stay, so the world pose may jump unless the caller
// restores it.
void Transform::detach() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  parent_ = nullptr;
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // isChildOf counts the node itself, so self-parenting is refused too; a cycle would make the
  // walks up the parents endless.
  if (parent && parent->isChildOf(*this))
    throw ConfigError("cannot parent '" + owner_->name() + "' under its own descendant");
  // The active state and world pose must be read before detach(), while the old parent still
  // counts.
  bool wasActive = owner_->activeInHierarchy();
  Vector3 p = position();
  Quaternion q = rotation();
  Vector3 s = lossyScale();
  detach();
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (worldPositionStays) {
    localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
    localRotation_ = (parent_ ? parent_->rotation().inverse() * q : q).normalized();
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
    // World scale 6 under a parent scale of 2 is stored as 3; where the parent's scale is 0, the
    // world scale itself is stored.
    localScale_ = {ps.x != 0 ? s.x / ps.x : s.x, ps.y != 0 ? s.y / ps.y : s.y, ps.z != 0 ? s.z / ps.z : s.z};
  }
  touch();
  owner_->propagateActive(wasActive);
}

Transform& Transform::getChild(int index) const { return *requireAt(children_, index, "children"); }

int Transform::getSiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::setSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  // Clamped after the removal: among three siblings, index 5 becomes 2, the last place.
  index = std::clamp(index, 0, static_cast<int>(sib.size()));
  sib.insert(sib.begin() + index, this);
}

// Depth first: a child's whole subtree is searched before its next sibling, and the node itself is
// not tested.
Transform* Transform::find(std::string_view name) const {
  for (Transform* c : children_) {
    if (c->owner_->name() == name) return c;
    if (Transform* t = c->find(name)) return t;
  }
  return nullptr;
}

uint64_t Transform::hierarchyStamp(const Transform* stop) const {
  uint64_t s = 0;
  // `stop` is left out of the maximum; null takes in everything up to the root.
  for (const Transform* t = this; t && t != stop; t = t->parent_) s = std::max(s, t->stamp_);
  return s;
}

}  // namespace Engine
