/*
 * Shows a small fixed-layout dialog with a product name, an optional version and a drawn icon,
 * closed by OK or Return. The constructor fills the labels and sets a first size; FormShow then
 * sizes the window around the panel rectangle, which resized and paint also use to place the
 * button and the frame.
 */
#include "AboutBox.h"

#ifndef VCR_FILE_VERSION
#define VCR_FILE_VERSION ""
#endif

juce::String vcrFileVersion()
{
    return VCR_FILE_VERSION;
}

TfrmAboutBox::TfrmAboutBox(const juce::String& fileVersion)
{
    caption = "About Kavro VCR";
    ProductName.setText("Kavro VCR", juce::dontSendNotification);
    ProductName.setFont(juce::Font(15.0f, juce::Font::bold));
    Version.setFont(juce::Font(12.0f));
    Version.setText(fileVersion.isNotEmpty() ? "v" + fileVersion : juce::String(), juce::dontSendNotification);
    notice.setFont(juce::Font(12.0f));
    notice.setText("All rights reserved.", juce::dontSendNotification);
    Label1.setFont(juce::Font(12.0f));
    Label1.setText("Replay tool for partition recordings", juce::dontSendNotification);
    for (auto* l : { &ProductName, &Version, &notice, &Label1 })
        addAndMakeVisible(*l);
    addAndMakeVisible(OKButton);
    OKButton.onClick = [this] { OKButtonClick(); };
    OKButton.addShortcut(juce::KeyPress(juce::KeyPress::returnKey));
    setSize(240, 183);
}

void TfrmAboutBox::FormShow()
{
    // This gives 225 + 16 + 6 = 247 by 8 + 121 + 75 = 204; the button set by resized takes 141 to
    // 166 of that height.
    setSize(panel.getWidth() + 2 * panel.getX() + 6, panel.getY() + panel.getHeight() + 3 * 25);
}

void TfrmAboutBox::OKButtonClick()
{
    if (auto* dw = findParentComponentOfClass<juce::DialogWindow>())
        dw->exitModalState(1);
}

void TfrmAboutBox::resized()
{
    ProductName.setBounds(104, 16, 120, 20);
    Version.setBounds(104, 40, 120, 18);
    notice.setBounds(24, 80, 200, 18);
    Label1.setBounds(24, 98, 200, 18);
    OKButton.setBounds((getWidth() - 75) / 2, panel.getBottom() + 12, 75, 25);
}

void TfrmAboutBox::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colours::grey);
    g.drawRect(panel, 2);
    // The program's icon: a small reel.
    const auto r = icon.toFloat();
    g.setColour(juce::Colour(0xff2d4a6a));
    g.fillEllipse(r.withSizeKeepingCentre(40, 40));
    g.setColour(juce::Colours::white);
    for (int i = 0; i < 6; ++i)
    {
        // Six holes 60 degrees apart: 12 from the centre plus a radius of 4 reaches 16, inside the
        // disc's radius of 20.
        const float a = juce::MathConstants<float>::twoPi * (float) i / 6.0f;
        g.fillEllipse(r.getCentreX() + 12 * std::cos(a) - 4, r.getCentreY() + 12 * std::sin(a) - 4, 8, 8);
    }
}
