// A wheel as a vehicle sees it: holds the wheel's tuning, creates its collider and bump-stop
// sphere on the mount object, smooths throttle, brake and steering into torques and an angle
// each physics step, runs the collider, moves the visual nodes and publishes readouts.
#pragma once

#include "game/GameLayers.h"
#include "platform/core/Component.h"
#include "platform/core/ConfigError.h"
#include "platform/core/Math.h"
#include "wheel/VexaWheelCollider.h"

namespace Engine {
class GameObject;
class Rigidbody;
class Transform;
}  // namespace Engine

namespace VexaWheel {

class VexaWheelComponent : public Engine::Component {
 public:
  // The wheel's ground: the road and ground layers. The wheel probe and the motorcycle's
  // stabiliser rays use the same mask.
  static constexpr int32_t GroundMask =
      Engine::Layer::maskOf(Ostrel::GameLayer::Road) | Engine::Layer::maskOf(Ostrel::GameLayer::Ground);
  static_assert(GroundMask == 3072, "the wheel ground is layers 10 and 11");
  static constexpr int BumpStopLayer = Ostrel::GameLayer::WheelBumpStop;

  // --- settings (set by the scene) ---
  Engine::Rigidbody* rigidBody = nullptr;            // the vehicle body
  Engine::Transform* steeringTransform = nullptr;    // turned by the steering angle
  Engine::Transform* suspensionTransform = nullptr;  // placed at the wheel centre
  Engine::Transform* wheelTransform = nullptr;       // spun with the wheel
  float wheelRadius = 0.5f;                          // m
  float wheelMass = 1.0f;                            // kg
  float suspensionLength = 0.5f;                     // m
  float target = 0.0f;
  float spring = 1000.0f;         // N/m
  float damper = 1500.0f;         // N s/m
  float maxMotorTorque = 0.0f;    // N m at full throttle
  float rpmLimit = 600.0f;        // rpm at or above which the throttle is ignored
  float maxBrakeTorque = 0.0f;    // N m at full brake
  float maxSteerAngle = 0.0f;     // degrees at full lock
  float throttleResponse = 2.0f;  // 1/s
  float steeringResponse = 2.0f;  // 1/s
  float brakeResponse = 2.0f;     // 1/s
  float springCurve = 0.0f;
  float forwardFrictionCoefficient = 1.0f;
  float sideFrictionCoefficient = 1.0f;
  float surfaceFrictionCoefficient = 1.0f;
  bool tankSteer = false;
  bool invertSteer = false;
  bool invertMotor = false;
  VexaWheelFrictionType frictionModel = VexaWheelFrictionType::STANDARD;
  VexaWheelSweepType sweepType = VexaWheelSweepType::RAY;
  bool debug = false;  // log spring and damper force every update

  // --- readouts ---
  Engine::Vector3 localVelocity;      // m/s, contact frame
  Engine::Vector3 localAcceleration;  // (previous - current velocity) / deltaTime
  float rpm = 0.0f;
  float sLong = 0.0f;
  float sLat = 0.0f;
  float fSpring = 0.0f;   // N, with the external spring force
  float fDamp = 0.0f;     // N
  float fLong = 0.0f;     // N
  float fLat = 0.0f;      // N
  float comp = 0.0f;      // m
  bool suspLock = false;  // hold the bump stop at full extension

  // Creates the collider and the bump stop; once, before any other operation.
  void Initialize();
  // Copies the settings into the collider and places the bump stop; nothing before Initialize.
  void ApplySettings();
  // One physics step. Inputs are fractions: motor 0..1 (<= 0 gives no drive), brake 0..1,
  // steer -1..1 (positive right); deltaTime is the step length (s).
  void UpdateWheel(float motorTorque, float brakeTorque, float steer, float deltaTime);
  // Zeroes the inputs, the wheel spin and the slip and friction readouts.
  void OnReset();
  // Ground 1 m below the mount gives 0; -1 at the mount, 1 with no ground within 2 m.
  float GetHeightAboveGround();

  bool IsGrounded() const { return col().isGrounded(); }
  float MotorRatio() const { return currentMotorTorque / maxMotorTorque; }
  float BrakeRatio() const { return currentBrakeTorque / maxBrakeTorque; }
  float RPMRatio() const { return col().rpm() / rpmLimit; }
  float NormMotorTorque() const { return currentMotorTorque / maxMotorTorque * 2.0f - 1.0f; }
  float NormBrakeTorque() const { return currentBrakeTorque / maxBrakeTorque * 2.0f - 1.0f; }
  float NormSteer() const { return currentSteer / maxSteerAngle; }

  // The smoothed values handed to the collider, and what Initialize built.
  float smoothedMotorTorque() const { return currentMotorTorque; }
  float smoothedBrakeTorque() const { return currentBrakeTorque; }
  float smoothedSteer() const { return currentSteer; }
  VexaWheelCollider* collider() const { return wheelCollider; }
  Engine::GameObject* bumpStop() const { return bumpStopCollider; }

 private:
  // The collider, or a configuration error when Initialize has not run.
  VexaWheelCollider& col() const {
    return Engine::require(wheelCollider, "VexaWheelComponent.Initialize not run");
  }

  VexaWheelCollider* wheelCollider = nullptr;
  float currentMotorTorque = 0.0f;
  float currentSteer = 0.0f;  // degrees, positive turns right
  float currentBrakeTorque = 0.0f;
  Engine::GameObject* bumpStopCollider = nullptr;
};

}  // namespace VexaWheel
