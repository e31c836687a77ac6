/*
 * Answers a monitor snapshot with the first test picture of a short-lived JPEG encoder, drawn with
 * the output number in place of a camera number; stream forms of the request get no reply here.
 */
#include "SimMonitor.h"
#include "SimPictures.h"

#include <cstdlib>

namespace sim
{
std::optional<DeviceQueryReply> monitorSnapshotReply(const std::map<std::string, std::string>& query, int width, int height, int outputs)
{
    const auto fields = query.find("fields");
    if (fields == query.end() || fields->second != "1" || query.count("format") != 0 || query.count("txmode") != 0)
        return std::nullopt;
    const auto number = query.find("monitor");
    // A missing or non-numeric "monitor" becomes 0, which the range test turns into a 404.
    const int output = number != query.end() ? std::atoi(number->second.c_str()) : 0;
    if (output < 1 || output > outputs)
        return DeviceQueryReply { 404, "text/html", "<html><body>No such monitor output</body></html>\n" };
    PictureEncoder encoder(Codec::jpeg, width, height, 25);
    EncodedPicture picture;
    if (! encoder.ok() || ! encoder.encode(output, 0, picture))
        return DeviceQueryReply { 500, "text/plain", "encoder failed\r\n" };
    return DeviceQueryReply { 200, "image/jpeg", std::string(picture.data.begin(), picture.data.end()) };
}
}
