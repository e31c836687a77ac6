#pragma once
// The USB telemetry keyboard that stood in here is the real reader now.
#include "usbTelemKbd.h"
