#include "platform/core/World.h"
