// Reaches across to a folder beside it: the check must name this line.
#include "race/agents/Rider.h"
#include "race/presentation/Hud.h"
#include "race/track/Road.h"
#include "wheel/Wheel.h"
