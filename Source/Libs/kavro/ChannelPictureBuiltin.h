#pragma once
#include <cstdint>
#include <vector>

// The picture a channel shows when its connection failed: a progressive 1280×720 JPEG
// with a "connection timed out" notice. Made once, on first use.
const std::vector<uint8_t>& connectionBuiltinPicture();
