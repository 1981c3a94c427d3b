/*
 * Walks a hierarchy once, keeping each object's local pose and a raw pointer to its body, and
 * later plays the list back; the objects must outlive the snapshot.
 */
#include "race/agents/Resetter.h"

#include "platform/core/GameObject.h"
#include "platform/physics/Rigidbody.h"

namespace Ostrel {

using namespace Engine;

ResettableItem::ResettableItem(Transform& t)
    : tf(&t), pos(t.localPosition()), rot(t.localRotation()), rb(t.gameObject().getComponent<Rigidbody>()) {}

void ResettableItem::Reset() {
  // Any speed left over would carry the body off the restored pose.
  if (rb) {
    rb->setVelocity(Vector3::zero());
    rb->setAngularVelocity(Vector3::zero());
    rb->sleep();
  }
  tf->setLocalPosition(pos);
  tf->setLocalRotation(rot);
}

Resetter::Resetter(Transform& tf) { Add(tf); }

void Resetter::Add(Transform& tf) {
  items.emplace_back(tf);
  for (Transform* child : tf.children()) Add(*child);
}

void Resetter::Reset() {
  for (ResettableItem& item : items) item.Reset();
}

}  // namespace Ostrel
