// Fuzz target for what the hardware decoders and the telemetry keyboard send the console: the
// first byte picks the reader, the rest is the reply.
#include "DecoderWire.h"
#include "KeyboardReport.h"
#include "Utilities.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Replies reach the readers as the request object hands them over: always valid text.
    const auto text = validUtf8Text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4)
    {
        case 0:
        {
            juce::String error;
            if (auto layout = decoderwire::parseHdLayout(text, error))
                for (const auto& s : layout->segments)
                    (void) s.getProperty("site_id", {}).toString();
            break;
        }
        case 1:
        {
            const auto value = decoderwire::variableValue(text);
            (void) decoderwire::layoutNamesOfConfig(value, decoderwire::leadingInt(value) % 70, (int) (size % 3));
            break;
        }
        case 2:
        {
            decoderwire::OutputState state;
            state.outputIndex = (int) (size % 3);
            state.windows[0].host = "h";
            if (decoderwire::parseSegmentTimes(text, state))
                (void) decoderwire::timelineAfterSegments(state, 1, 0, 0);
            break;
        }
        default:
            (void) telemkbd::decodeReport(data + 1, size - 1, (int) (data[0] / 4 % 5));
            (void) decoderwire::decodeKeyCode((int) (data[0] | (size << 8)));
            break;
    }
    return 0;
}
