#include "ChannelPictureTexture.h"

using namespace juce::gl;

JuceTexture::~JuceTexture()
{
    releaseTexture();
}

int JuceTexture::getTextureID()
{
    return luminanceId != 0 ? (int) luminanceId : (int) packed.getTextureID();
}

void JuceTexture::loadYUV (const juce::uint8* bytes, int w, int h, int pixelClass)
{
    if (bytes == nullptr || w <= 0 || h <= 0)
        return;
    packed.release();
    // The buffer holds 1.5·H rows for both 4:2:0 classes and 2·H for 4:2:2: never
    // upload more rows than it has.
    const int rows = pixelclass::textureRows (h, pixelClass);
    if (luminanceId == 0)
        glGenTextures (1, &luminanceId);
    glBindTexture (GL_TEXTURE_2D, luminanceId);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    if (w == width && rows == height)
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, w, rows, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
    else
        glTexImage2D (GL_TEXTURE_2D, 0, GL_LUMINANCE, w, rows, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
    glBindTexture (GL_TEXTURE_2D, 0);
    width = w;
    height = rows;
}

void JuceTexture::loadARGB (const juce::uint8* bytes, int w, int h)
{
    if (bytes == nullptr || w <= 0 || h <= 0)
        return;
    if (luminanceId != 0)
    {
        glDeleteTextures (1, &luminanceId);
        luminanceId = 0;
    }
    packed.loadARGB (reinterpret_cast<const juce::PixelARGB*> (bytes), w, h);
    width = w;
    height = h;
}

void JuceTexture::loadARGB2 (const juce::uint8* bytes, int w, int h)
{
    loadARGB (bytes, w, h);
}

void JuceTexture::releaseTexture()
{
    if (luminanceId != 0)
    {
        glDeleteTextures (1, &luminanceId);
        luminanceId = 0;
    }
    packed.release();
    width = height = 0;
}
