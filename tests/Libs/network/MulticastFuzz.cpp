// Outside bytes of the multicast and alarm paths: RTP datagrams through start detection and
// reassembly, the alarm port's header and texts, and the stream description's config value.
// Input: a flag byte, then datagrams each preceded by a 2-byte big-endian length.
#include "AlarmPayload.h"
#include "MulticastRtp.h"
#include "Utilities.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    // One reassembler for all runs (its buffer is 2 MiB), reset as on a new join.
    static RtpReassembler reassembler;
    reassembler.reset();
    reassembler.setConfiguration({ 0, 0, 1, 0xB0, 0xF5 });

    size_t at = 1;
    bool first = true;
    while (at + 2 <= size)
    {
        size_t length = ((size_t) data[at] << 8) | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        const uint8_t* datagram = data + at;
        const auto start = classifyMulticastStart(datagram, (int) length);
        const bool insert = first && (flags & 1) != 0 && start == MulticastStart::mpeg4IntraFrame;
        if (auto packet = reassembler.reassemble(datagram, (int) length, insert))
        {
            if (packet->length < 0 || (size_t) packet->length >= multicastReassemblyCapacity)
                __builtin_trap();
            volatile uint8_t last = packet->length > 0 ? packet->data[(size_t) packet->length - 1] : 0;
            (void) last;
        }
        first = false;
        at += length;
    }

    uint32_t announced = 0;
    checkAlarmPayloadHeader(data, size < alarmPayloadHeaderSize ? size : alarmPayloadHeaderSize, announced);
    alarmPlainText(data, size);
    alarmPayloadText(data, size);

    if ((flags & 2) != 0)
    {
        juce::StringArray lines;
        lines.addLines(textFromBytes(data + 1, size - 1));
        std::vector<uint8_t> bytes;
        parseMulticastConfig(lines, bytes);
    }
    return 0;
}
