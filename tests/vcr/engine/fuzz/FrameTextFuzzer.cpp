// Frame text blocks and dispatched frames from recordings: the first byte picks the
// layout and the frame type, the rest is the text block or the frame.
#include "BaseDisplay.h"
#include "FrameDispatch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static TModelDisplay display;
    const uint8_t selector = data[0];
    display.SetLayout(selector % vcrLayoutCount);
    display.HighlightSegment((selector >> 4) & 3);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int length = (int) (size - 1);
    if (length > 0)
        display.ParseFrameText(0, text, length);

    static const int types[] = { 0, 2, 3, 4, 8, 12 };
    FrameRecord frame;
    frame.type = types[(selector >> 2) % 6];
    frame.length = length;
    frame.viewByte = selector >> 6;
    frame.viewFlag = frame.viewByte != 0;
    frame.bytes.assign(data + 1, data + size);
    frame.bytes.resize(frame.bytes.size() + vcrFramePadding, 0);
    StreamState state;
    TZUStream stream(0, nullptr, &display);
    stream.ProcessFrame(frame, state);
    return 0;
}
