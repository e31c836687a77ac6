#include "AboutComponent.h"
#include "SysVarStoreVer2.h"

extern const unsigned char aboutLogoPng[];
extern const int aboutLogoPngSize;

juce::Colour schemeColour(const juce::Component& c, int colourId, juce::Colour fallback)
{
    return c.isColourSpecified(colourId) || c.getLookAndFeel().isColourSpecified(colourId) ? c.findColour(colourId) : fallback;
}

AboutComponent::AboutComponent()
{
    logo = juce::ImageFileFormat::loadFrom(aboutLogoPng, (size_t) aboutLogoPngSize);
    rendererText = "Opengl " + getGlobalVariable("OpenGL").toString();
    setSize(300, 480);
}

juce::String AboutComponent::versionLine()
{
    return "Version: " + juce::String(version) + " - build " + juce::String::formatted("%03d", buildNumber);
}

juce::String AboutComponent::buildTimeLine()
{
    return juce::String(__TIME__) + " " + juce::String(__DATE__);
}

void AboutComponent::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int w = juce::jmax(0, W - 20), y0 = juce::jmax(0, H - 280);
    const auto background = findColour(juce::ResizableWindow::backgroundColourId);
    g.fillAll(schemeColour(*this, 0x1005702, background));

    g.setColour(schemeColour(*this, 0x1005400, juce::Colours::grey));
    g.drawRect(0, 0, W, H, 1);
    if (logo.isValid())
        g.drawImageWithin(logo, 0, 30, W, 80, juce::RectanglePlacement::centred);
    g.drawRoundedRectangle(juce::Rectangle<float>(10.0f, 10.0f, (float) w, (float) y0), 4.0f, 1.0f);

    g.setColour(schemeColour(*this, juce::Label::textColourId, juce::Colours::white));
    g.setFont(juce::Font(14.0f));
    const juce::String lines[] = { "Video surveillance operator console", versionLine(), buildTimeLine(), rendererText,
                                   "www.brackmoore-tarnwell.example" };
    for (int i = 0; i < 5; ++i)
        g.drawText(lines[i], 10, y0 - 100 + 20 * i, w, 20, juce::Justification::centred, true);
}
