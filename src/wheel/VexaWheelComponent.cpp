#include "wheel/VexaWheelComponent.h"

#include <limits>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsMaterial.h"
#include "platform/physics/Rigidbody.h"

namespace VexaWheel {

using Engine::Vector3;
using Engine::Mathf::lerp;

namespace {
// Smallest positive float: an input below it is zero or negative.
constexpr float Epsilon = std::numeric_limits<float>::denorm_min();
// Smoothed values closer than this to zero snap to zero once their input is released.
constexpr float SnapBelow = 0.25f;
}  // namespace

void VexaWheelComponent::Initialize() {
  wheelCollider = &gameObject().addComponent<VexaWheelCollider>();
  wheelCollider->setRigidbody(rigidBody);
  wheelCollider->setRaycastMask(GroundMask);
  wheelCollider->setGravityVector(world().gravity());

  bumpStopCollider = &world().createObject("BSC-" + wheelCollider->name());
  auto& sphere = bumpStopCollider->addComponent<Engine::SphereCollider>();
  Engine::PhysicsMaterial material;
  material.name = "TEST";
  material.bounciness = 0;
  material.dynamicFriction = 0;
  material.staticFriction = 0;
  sphere.setMaterial(material);

  ApplySettings();
}

void VexaWheelComponent::ApplySettings() {
  if (!wheelCollider) return;
  VexaWheelCollider& c = *wheelCollider;
  c.setRadius(wheelRadius);
  c.setMass(wheelMass);
  c.setLength(suspensionLength);
  c.setSpring(spring);
  c.setDamper(damper);
  c.setMotorTorque(maxMotorTorque);
  c.setBrakeTorque(maxBrakeTorque);
  c.setForwardFrictionCoefficient(forwardFrictionCoefficient);
  c.setSideFrictionCoefficient(sideFrictionCoefficient);
  c.setSurfaceFrictionCoefficient(surfaceFrictionCoefficient);
  c.setSweepType(sweepType);
  c.setFrictionModel(frictionModel);

  if (!bumpStopCollider) return;
  bumpStopCollider->setLayer(BumpStopLayer);
  if (auto* sphere = bumpStopCollider->getComponent<Engine::SphereCollider>()) sphere->setRadius(wheelRadius);
  bumpStopCollider->transform().setParent(&transform());
  bumpStopCollider->transform().setLocalPosition(Vector3::zero());
}

void VexaWheelComponent::UpdateWheel(float motorTorque, float brakeTorque, float steer, float deltaTime) {
  VexaWheelCollider& c = col();
  const Engine::Transform& self = transform();
  const Vector3 position = self.position();
  const Vector3 up = self.up();

  // The limit applies to forward spin only.
  const float m = c.rpm() < rpmLimit ? motorTorque : 0.0f;

  if (bumpStopCollider) {
    Engine::Transform& stop = bumpStopCollider->transform();
    const Vector3 goal = suspLock ? position - up * suspensionLength : position;
    const Vector3 from = stop.position();
    const Vector3 next = Vector3::lerp(from, goal, deltaTime);
    // Left alone when it is already there, so the body's compound is not touched every step.
    if (!(next == from)) stop.setPosition(next);
  }

  currentMotorTorque = lerp(currentMotorTorque, m * maxMotorTorque, throttleResponse * deltaTime);
  if (m < Epsilon && currentMotorTorque < SnapBelow) currentMotorTorque = 0;

  currentBrakeTorque = lerp(currentBrakeTorque, maxBrakeTorque * brakeTorque, brakeResponse * deltaTime);
  if (brakeTorque < Epsilon && currentBrakeTorque < SnapBelow) currentBrakeTorque = 0;

  currentSteer = lerp(currentSteer, maxSteerAngle * steer, steeringResponse * deltaTime);
  if (std::fabs(steer) < Epsilon && std::fabs(currentSteer) < SnapBelow) currentSteer = 0;

  c.setMotorTorque(currentMotorTorque);
  c.setSteeringAngle(currentSteer);
  c.setBrakeTorque(currentBrakeTorque);
  c.UpdateWheel();

  if (steeringTransform)
    steeringTransform->setLocalRotation(Engine::Quaternion::angleAxis(currentSteer, Vector3::up()));
  if (suspensionTransform)
    suspensionTransform->setPosition(position - up * (suspensionLength - c.compressionDistance()));
  if (wheelTransform)
    wheelTransform->rotate(wheelTransform->right(), c.perFrameRotation(), Engine::Space::World);

  const Vector3 velocity = c.wheelLocalVelocity();
  // A zero step has no rate of change; report none rather than a non-finite value.
  localAcceleration = deltaTime > 0 ? (localVelocity - velocity) / deltaTime : Vector3::zero();
  localVelocity = velocity;
  fSpring = c.springForce();
  fDamp = c.dampForce();
  rpm = c.rpm();
  sLong = c.longitudinalSlip();
  sLat = c.lateralSlip();
  fLong = c.longitudinalForce();
  fLat = c.lateralForce();
  comp = c.compressionDistance();

  if (debug) world().log().info("s/d: " + Engine::formatFloat(fSpring) + " : " + Engine::formatFloat(fDamp));
}

void VexaWheelComponent::OnReset() {
  VexaWheelCollider& c = col();
  currentBrakeTorque = 0;
  currentMotorTorque = 0;
  currentSteer = 0;
  c.setRpm(0);
  c.setMotorTorque(0);
  c.setBrakeTorque(0);
  c.setSteeringAngle(0);
  c.clearSlip();
  // The readouts describe the wheel as it was before the reset until the next update with
  // ground under it; those who read them (the rider effects' skid sound, the observations)
  // would take a slide that has ended for one still going on.
  localVelocity = localAcceleration = Vector3::zero();
  rpm = sLong = sLat = fLong = fLat = 0;
}

float VexaWheelComponent::GetHeightAboveGround() {
  Engine::RaycastHit hit;
  if (Engine::Physics::raycast(world(), transform().position(), Vector3::down(), hit, 2.0f, GroundMask,
                               Engine::QueryTriggers::UseGlobal))
    return hit.distance - 1.0f;
  return 1.0f;
}

}  // namespace VexaWheel
