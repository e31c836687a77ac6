#pragma once
// The single picture of a monitor output ("/monitor.cgi?monitor=N&fields=1"): what the device
// shows on output N, as one plain JPEG file. Without fields=1 the path is the output's stream.
#include "SimDeviceQueries.h"

namespace sim
{
// The reply for a monitor snapshot request; nothing when the request is the live stream.
std::optional<DeviceQueryReply> monitorSnapshotReply(const std::map<std::string, std::string>& query, int width, int height, int outputs);
}
