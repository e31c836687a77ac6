/*
 * Builds one binary packet by putting a header, with the camera counted from 0, before the lines.
 */
#include "SimSystemVariables.h"
#include "StreamFraming.h"

namespace sim
{
std::string systemVariablePacket(int camera, const std::string& lines)
{
    const auto head = kavro::makeBinaryPacketHeader(systemVariablePacketType, camera - 1, (uint32_t) lines.size());
    return std::string(reinterpret_cast<const char*>(head.data()), head.size()) + lines;
}
}
