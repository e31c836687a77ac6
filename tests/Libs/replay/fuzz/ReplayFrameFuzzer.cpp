// Feeds arbitrary frames to the replay source's frame processor: the first byte picks the
// record type, the second the source kind and the skip flag; the rest is the frame, copied
// to a buffer of exactly its size so any read past it is caught.
#include "ReplayObject.h"
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int types[] = { 0, 1, 2, 3, 4, 8, 10, 11, 12, 15, 16, 17, 18, 20, 21, 24 };
    static ReplayObject* replay = [] {
        auto* r = new ReplayObject();
        r->setAnalyticsSettings(0, -1, 0);
        return r;
    }();
    if (size < 2)
        return 0;
    ReplayObject::FrameDescriptor d;
    d.type = types[data[0] % (sizeof types / sizeof types[0])];
    d.camera = (data[0] >> 4) & 3;
    d.sourceKind = (data[1] & 1) != 0 ? ReplayObject::sourcePair : ReplayObject::sourcePartition;
    d.skip = (data[1] & 2) != 0;
    d.audioChannel = 1;
    const size_t n = size - 2;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[n > 0 ? n : 1]);
    if (n > 0)
        std::memcpy(frame.get(), data + 2, n);
    replay->processFrame(d, frame.get(), (int) n);
    replay->getVsdData(d.camera + 1);
    replay->getTime(d.camera + 1);
    replay->getPmOverlay(d.camera + 1, 0);
    return 0;
}
