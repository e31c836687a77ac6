#pragma once
#include "ChannelPicture.h"
#include <JuceIncludes.h>

// A channel texture on the GL context of the render thread. Pictures go up as one
// single-byte GL_LUMINANCE texture holding all three planes (the YUV programs split
// them), or as BGRA when converted for their place; other packed pixels go through the
// framework's OpenGLTexture.
class JuceTexture : public Texture
{
public:
    JuceTexture() = default;
    ~JuceTexture() override;

    int getTextureID() override;
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    void loadYUV (const juce::uint8* bytes, int width, int height, int pixelClass) override;
    void loadARGB (const juce::uint8* bytes, int width, int height) override;
    void loadARGB2 (const juce::uint8* bytes, int width, int height) override;
    void loadShownPicture (const juce::uint8* bytes, int width, int height) override;
    void releaseTexture() override;

private:
    // Uploads into the texture of our own, made anew when its size or format changes.
    void upload (const juce::uint8* bytes, int w, int rows, juce::uint32 format);

    juce::OpenGLTexture packed;
    juce::uint32 ownId = 0, ownFormat = 0;
    int width = 0, height = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceTexture)
};
