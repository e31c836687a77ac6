/*
 * Keeps one channel's picture in a GL texture that comes either from this class's own upload or
 * from the framework's packed texture. The YUV and shown-picture loads go through one shared
 * upload routine, and the ARGB loads go to the packed object. Each route frees the other's texture
 * first, so the ID handed out belongs to the latest load. The calls need the GL context to be
 * current.
 */
#include "ChannelPictureTexture.h"

using namespace juce::gl;

JuceTexture::~JuceTexture()
{
    releaseTexture();
}

int JuceTexture::getTextureID()
{
    return ownId != 0 ? (int) ownId : (int) packed.getTextureID();
}

void JuceTexture::upload (const juce::uint8* bytes, int w, int rows, juce::uint32 format)
{
    packed.release();
    // Compared before the new values are stored below. A match lets the existing storage be
    // overwritten in place instead of allocated again.
    const bool same = ownId != 0 && format == ownFormat && w == width && rows == height;
    if (ownId == 0)
        glGenTextures (1, &ownId);
    glBindTexture (GL_TEXTURE_2D, ownId);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Luminance rows are w bytes with no padding. With alignment 4, a row of 6 bytes would be read
    // as 8 and the picture would shear.
    glPixelStorei (GL_UNPACK_ALIGNMENT, format == GL_LUMINANCE ? 1 : 4);
    // Packed pixels go up as the framework uploads its own (GL_RGBA texels from BGRA bytes).
    const GLint internal = format == GL_LUMINANCE ? (GLint) GL_LUMINANCE : (GLint) GL_RGBA;
    if (same)
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, w, rows, format, GL_UNSIGNED_BYTE, bytes);
    else
        glTexImage2D (GL_TEXTURE_2D, 0, internal, w, rows, 0, format, GL_UNSIGNED_BYTE, bytes);
    glBindTexture (GL_TEXTURE_2D, 0);
    ownFormat = format;
    width = w;
    height = rows;
}

void JuceTexture::loadYUV (const juce::uint8* bytes, int w, int h, int pixelClass)
{
    if (bytes == nullptr || w <= 0 || h <= 0)
        return;
    // The buffer holds 1.5·H rows for both 4:2:0 classes and 2·H for 4:2:2: never
    // upload more rows than it has.
    upload (bytes, w, pixelclass::textureRows (h, pixelClass), GL_LUMINANCE);
}

void JuceTexture::loadShownPicture (const juce::uint8* bytes, int w, int h)
{
    if (bytes == nullptr || w <= 0 || h <= 0)
        return;
    upload (bytes, w, h, (juce::uint32) juce::JUCE_RGBA_FORMAT);
}

void JuceTexture::loadARGB (const juce::uint8* bytes, int w, int h)
{
    if (bytes == nullptr || w <= 0 || h <= 0)
        return;
    // A nonzero ownId takes precedence in getTextureID, so it has to be gone before the packed
    // texture can show.
    if (ownId != 0)
    {
        glDeleteTextures (1, &ownId);
        ownId = 0;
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
    if (ownId != 0)
    {
        glDeleteTextures (1, &ownId);
        ownId = 0;
    }
    packed.release();
    width = height = 0;
}
