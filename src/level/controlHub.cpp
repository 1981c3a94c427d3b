#include "level/controlHub.h"
