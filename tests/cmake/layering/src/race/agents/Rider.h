#include "race/track/Road.h"
