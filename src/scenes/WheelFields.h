// What a wheel's tuning is, in one place: a row per number, naming it in the settings file, where
// the race settings keep it, which field of the wheel component it sets and the range a file may
// give. The settings reader and the motorcycle builder both walk the table, so a value added here
// is read, checked and applied alike. The mount (a point) and the sweep type (a name) are not
// numbers and are handled by hand next to each walk.
#pragma once

#include "scenes/RaceSettings.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel::Scenes {

struct WheelField {
  const char* name;
  float WheelSettings::*settings;
  float VexaWheel::VexaWheelComponent::*component;
  float lo, hi;
};

// In the order a settings file is checked (the first bad field is the one reported).
inline constexpr WheelField kWheelFields[] = {
    {"wheelRadius", &WheelSettings::wheelRadius, &VexaWheel::VexaWheelComponent::wheelRadius, 0.05f, 2.0f},
    {"wheelMass", &WheelSettings::wheelMass, &VexaWheel::VexaWheelComponent::wheelMass, 0.1f, 500.0f},
    {"suspensionLength", &WheelSettings::suspensionLength, &VexaWheel::VexaWheelComponent::suspensionLength,
     0.01f, 2.0f},
    {"spring", &WheelSettings::spring, &VexaWheel::VexaWheelComponent::spring, 1.0f, 1e7f},
    {"damper", &WheelSettings::damper, &VexaWheel::VexaWheelComponent::damper, 0.0f, 1e7f},
    {"maxMotorTorque", &WheelSettings::maxMotorTorque, &VexaWheel::VexaWheelComponent::maxMotorTorque, 0.0f,
     1e6f},
    {"rpmLimit", &WheelSettings::rpmLimit, &VexaWheel::VexaWheelComponent::rpmLimit, 1.0f, 1e6f},
    {"maxBrakeTorque", &WheelSettings::maxBrakeTorque, &VexaWheel::VexaWheelComponent::maxBrakeTorque, 1.0f,
     1e6f},
    {"maxSteerAngle", &WheelSettings::maxSteerAngle, &VexaWheel::VexaWheelComponent::maxSteerAngle, 0.0f,
     80.0f},
    {"throttleResponse", &WheelSettings::throttleResponse, &VexaWheel::VexaWheelComponent::throttleResponse,
     0.0f, 1000.0f},
    {"steeringResponse", &WheelSettings::steeringResponse, &VexaWheel::VexaWheelComponent::steeringResponse,
     0.0f, 1000.0f},
    {"brakeResponse", &WheelSettings::brakeResponse, &VexaWheel::VexaWheelComponent::brakeResponse, 0.0f,
     1000.0f},
    {"forwardFrictionCoefficient", &WheelSettings::forwardFrictionCoefficient,
     &VexaWheel::VexaWheelComponent::forwardFrictionCoefficient, 0.0f, 10.0f},
    {"sideFrictionCoefficient", &WheelSettings::sideFrictionCoefficient,
     &VexaWheel::VexaWheelComponent::sideFrictionCoefficient, 0.0f, 10.0f},
    {"surfaceFrictionCoefficient", &WheelSettings::surfaceFrictionCoefficient,
     &VexaWheel::VexaWheelComponent::surfaceFrictionCoefficient, 0.0f, 10.0f},
};

}  // namespace Ostrel::Scenes
