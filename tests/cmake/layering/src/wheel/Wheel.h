// Reaches up the chain: the check must name this line.
#include "platform/core/Math.h"
#include "race/agents/Rider.h"
