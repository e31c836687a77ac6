// A camera map's hotspot list as a site database hands it over (it comes from the device),
// placed on pictures of several sizes and hit at a few points.
#include "CameraMapHotspots.h"
#include "Utilities.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int pictureWidth = data[0] * 16, pictureHeight = data[1] * 16;
    const int frameWidth = data[2] * 8, frameHeight = data[3] * 8;
    // As the site database's JSON reader hands texts over: always valid UTF-8.
    const auto text = textFromBytes(data + 4, size - 4);
    auto spots = cameramap::parseHotspots(text);
    const auto area = cameramap::pictureArea(frameWidth, frameHeight, pictureWidth, pictureHeight);
    cameramap::placeHotspots(spots, area, pictureWidth, pictureHeight);
    for (const auto& h : spots)
        if (h.width < 0 || h.height < 0)
            __builtin_trap();
    (void) cameramap::hitHotspot(spots, frameWidth / 2, frameHeight / 2);
    (void) cameramap::hitHotspot(spots, -1, 1 << 30);
    return 0;
}
