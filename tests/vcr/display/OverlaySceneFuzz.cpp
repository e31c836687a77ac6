// Recorded text data through the overlay layout: drawing lines, XML presentations, the
// speed text and the segment texts, on a panel whose size and options come from the input.
#include "OverlayScene.h"
#include "Utilities.h"

#include <cstddef>
#include <cstdint>

// Four bytes set the options and the rest is text. Nothing is asserted, so a failure shows as a
// crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    using namespace vcrdisplay;
    OverlayInputs in;
    // Gives widths of 1 to 2041 and, below, heights of 1 to 1531, never 0.
    in.panelWidth = 1 + data[0] * 8;
    in.panelHeight = 1 + data[1] * 6;
    const uint8_t flags = data[2];
    in.maintainAspect = (flags & 1) != 0;
    in.embeddedStrip = (flags & 2) != 0;
    in.graphStrip = (flags & 4) != 0;
    in.displayActivity = (flags & 8) != 0;
    in.displayVmd = (flags & 16) != 0;
    in.displayAnalytics = true;
    in.layoutIndex = data[3] % 12;
    // On tiny panels this is inverted: a width of 1 gives left 3 and right -2.
    in.pictureRect = { 3, 5, in.panelWidth - 3, in.panelHeight - 5 };
    in.viewports[0] = { 0, 0, in.panelWidth, in.panelHeight };
    in.gpsItems = { true, true, true, true, true, true, true, true };
    // Shares its byte with layoutIndex, so a value of 7 means layout 7 with unit 3.
    in.speedUnits = data[3] % 4;
    // Between zero and three samples, which includes an empty history.
    in.graphSamples.assign(static_cast<size_t>(data[0] % 4), { 100, -100, 0, 1, 2, 3, 4, 5 });

    const auto text = textFromBytes(data + 4, size - 4);
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        // The first letter routes the line and is cut off; XML needs no tag and falls through to
        // the last branch.
        if (line.startsWithChar('D'))
            in.drawingLines.add(line.substring(1));
        else if (line.startsWithChar('S'))
            in.speed = line.substring(1);
        else if (line.startsWithChar('N'))
            in.segmentName[static_cast<size_t>(n++ % maxSegments)] = line.substring(1);
        else
            in.presentationLines.add(line);
    }
    OverlayScene scene;
    const auto prims = scene.build(in);
    volatile size_t sink = prims.size();
    (void) sink;
    return 0;
}
