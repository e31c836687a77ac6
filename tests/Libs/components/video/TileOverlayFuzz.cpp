// Overlay texts from a device: the input's first byte picks the reader, the rest is the text.
// Every step must stay inside the coordinates a paint can take, and nothing may crash or hang.
#include <TileOverlays.h>
#include <TilePointer.h>
#include <Utilities.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
// Aborting is how a broken rule reaches the fuzzer; a plain return would count as success. The
// finite test refuses NaN as well as both infinities.
void check (const std::vector<tile::OverlayStep>& steps)
{
    for (const auto& s : steps)
    {
        if (s.rect.w < 0 || s.rect.h < 0 || s.points.size() > 2 * (size_t) tile::maxPolylinePoints + 2)
            std::abort();
        for (const auto& p : s.points)
            if (! std::isfinite (p.x) || ! std::isfinite (p.y))
                std::abort();
        for (const auto& line : s.lines)
            if (line.length() > tile::maxDrawTextLength)
                std::abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Size is at least 1 here, so the subtraction cannot wrap round; an input of one byte gives an
    // empty text.
    const auto text = textFromBytes (data + 1, size - 1);
    // The same text is placed in an ordinary tile, in one of a single pixel off the origin and in
    // an empty one, so a single input meets normal, tiny and zero sizes.
    const tile::Rect areas[] = { { 0, 0, 640, 480 }, { 13, 7, 1, 1 }, {} };
    for (const auto& area : areas)
    {
        switch (data[0] % 6)
        {
            case 0:
            {
                juce::StringArray lines;
                lines.addLines (text);
                check (tile::parseDrawCommands (lines, area, 15));
                break;
            }
            case 1:
                check (tile::parsePresentation (text, area));
                break;
            case 2:
            {
                juce::StringArray zones;
                zones.addLines (text);
                for (const auto& r : tile::parseVmdZones (zones, area))
                    if (r.w < 0 || r.h < 0)
                        std::abort();
                break;
            }
            case 3:
                // An activity box must have an area, so zero is refused here, while a zone above
                // may be empty.
                for (const auto& r : tile::activityBoxes (text, area))
                    if (r.w <= 0 || r.h <= 0)
                        std::abort();
                break;
            case 4:
            {
                const auto lines = tile::parseTextInImage (text);
                if (lines.size() > tile::maxTextInImageLines)
                    std::abort();
                break;
            }
            default:
            {
                float v[4] {};
                // Copies at most 16 bytes; a shorter input leaves the rest of v at zero. Raw bytes
                // can form NaN, infinity and negative numbers.
                std::memcpy (v, data + 1, std::min (size - 1, sizeof (v)));
                if (const auto square = tile::directionArrowSquare (v[0], v[1], v[2], area))
                    if (square->w <= 0 || square->w != square->h)
                        std::abort();
                const auto view = tile::clampDigitalView (v[0], v[1], v[2]);
                // The negated comparison makes a NaN zoom abort too, since NaN >= 1 is false; zoom
                // < 1 would let it pass.
                if (! (view.zoom >= 1.0f) || view.panX < 0.0f || view.panY < 0.0f)
                    std::abort();
                break;
            }
        }
    }
    return 0;
}
