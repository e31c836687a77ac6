// Any datagram, as a SAP packet and as a bare session description.
#include "SapSdp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void) sapsdp::parseSapPacket(data, size, 1);
    (void) sapsdp::parseSdp(reinterpret_cast<const char*>(data), size);
    return 0;
}
