// Reaches up inside platform: the check must name this line.
#include "platform/core/Math.h"
#include "platform/physics/Physics.h"
