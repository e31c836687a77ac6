/*
 * Maps the picture's pixel rectangle onto the target through one transform and hands it to the
 * graphics context underneath, skipping the call when the clip is empty.
 */
#include "VideoTexture.h"

void drawVideoTexture (juce::Graphics& g, const VideoTextureInfo& info, int x, int y, int w, int h,
                       juce::RectanglePlacement placement)
{
    const juce::Rectangle<float> source (0.0f, 0.0f, (float) info.width, (float) info.height);
    const juce::Rectangle<float> destination ((float) x, (float) y, (float) w, (float) h);
    const auto transform = placement.getTransformToFit (source, destination);

    auto& context = g.getInternalContext();

    if (! context.isClipEmpty())
        juce::drawOpenGLVideoTexture (context, info, transform);
}
