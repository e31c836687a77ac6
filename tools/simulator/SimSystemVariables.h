#pragma once
// The system-variable part a device sends in its binary stream beside a camera's pictures
// (packet type 15): "name=value" lines such as the map arrows of its channels
// ("map_hotspot_arrow[0]=x x y x size x angle x target*..." per channel, channels separated by ",").
#include <string>

namespace sim
{
constexpr int systemVariablePacketType = 15;

// One "video/zuhbinary" packet of that camera (1-based) carrying the lines as they are.
std::string systemVariablePacket(int camera, const std::string& lines);
}
