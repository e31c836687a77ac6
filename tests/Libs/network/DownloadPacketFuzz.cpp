// Replayed packets as a download stores them: the first byte picks the packet type, the rest
// is the payload a device sent.
#include "HttpDownloadObject.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int type = data[0] % kavro::binaryPacketTypeLimit;
    auto packet = StreamPacket::allocate(type, kavro::streamKindBinary, size - 1);
    if (size > 1)
        std::memcpy(packet->data.get(), data + 1, size - 1);
    packet->channel = data[0] >> 5;
    HttpDownloadObject::Normalised out;
    if (HttpDownloadObject::normalisePacket(*packet, out) && out.data.size() < size - 1)
        __builtin_trap();   // a stored record never loses payload bytes
    return 0;
}
