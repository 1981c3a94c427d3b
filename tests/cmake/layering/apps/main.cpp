#include "Command.h"
#include "wheel/Wheel.h"
