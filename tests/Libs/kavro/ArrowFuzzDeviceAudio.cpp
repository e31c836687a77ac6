// Device text and audio that reach the extras from outside: the arrow-map variable, device
// audio blocks in every listening mode, and WAV file images.
#include "ArrowMapObject.h"
#include "AudioObjectDecode.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the case and the rest is its payload: 4 gives 4 % 3 = 1, the audio
    // blocks. The size check above leaves at least one payload byte.
    const uint8_t mode = data[0];
    data += 1;
    size -= 1;
    switch (mode % 3)
    {
        case 0:
        {
            ArrowMapObject map;
            map.decodeSvars(juce::String::fromUTF8(reinterpret_cast<const char*>(data), (int) size));
            float x, y, angle, s;
            // Runs from 0 to 65 so that numbers at and beyond both ends of the channel range are
            // asked for too.
            for (int ch = 0; ch <= 65; ++ch)
            {
                map.updateHotspot(0, ch, 0.0f, 0.0f, { 0, 0, 100, 100 });
                map.getHotspots(ch, 50, 50);
                map.getHotspotTarget(0, ch, x, y, angle, s);
            }
            break;
        }
        case 1:
        {
            if (size < 9)
                return 0;
            AudioSamples q;
            AudioBlockDecoder decoder(&q);
            AudioBlockHeader h {};
            h.audioType = data[0];
            h.channel = data[1];
            const int listen = data[2] % 6;
            // Several blocks of the input in turn, as a stream would deliver them.
            size_t at = 3;
            while (at < size)
            {
                // A block's length is the byte just before it plus one, cut to what is left. The
                // plus one keeps n above zero, so the loop ends. The first length byte is also the
                // listening mode: 7 gives mode 1 and a first block of up to 8 bytes.
                const size_t n = std::min<size_t>(size - at, (size_t) data[at - 1] + 1);
                decoder.pushAudio(h, data + at, (unsigned) n, listen);
                // Brings whatever channel the input named to 1 or 2 and then alternates, so modes
                // that pair two channels get both sides.
                h.channel = h.channel % 2 + 1;
                at += n;
            }
            float left[256], right[256];
            float* out[2] = { left, right };
            for (int i = 0; i < 8; ++i)
                q.getNextAudioBlock(out, 2, 0, 256);
            break;
        }
        default:
        {
            juce::MemoryBlock image(data, size);
            AudioFormatRecord record;
            if (AudioBlockDecoder::parseWav(image, record))
            {
                AudioSamples q;
                AudioBlockDecoder decoder(&q);
                decoder.decodeBlock(audiocodec::audioTypeForRate((int) record.sampleRate), record);
            }
            break;
        }
    }
    return 0;
}
