/*
 * Builds a two-row form whose controls hold a working copy of two owner properties,
 * "decoder_site_id" and "decoder_output". The constructor and setSettings load that copy from the
 * view, and getSettings stores it, so an edit reaches the view only when getSettings runs. With a
 * null owner both transfers do nothing.
 */
#include "DecoderViewEdit.h"
#include "DecoderViewBase.h"

namespace
{
std::unique_ptr<juce::Label> caption(const char* text)
{
    auto l = std::make_unique<juce::Label>("new label", text);
    l->setFont(juce::Font(15.0f, juce::Font::plain));
    l->setJustificationType(juce::Justification::centredRight);
    l->setEditable(false, false, false);
    l->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    l->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    return l;
}
}

DecoderSettingsPanel::DecoderSettingsPanel(DecoderViewBase* ownerView) : owner(ownerView)
{
    group = std::make_unique<juce::GroupComponent>("new group", "Decoder Settings");
    addAndMakeVisible(group.get());

    siteIdLabel = caption("Site Id:");
    addAndMakeVisible(siteIdLabel.get());

    siteIdBox = std::make_unique<juce::ComboBox>("edtsiteid");
    siteIdBox->setEditableText(true);
    siteIdBox->setText({}, juce::dontSendNotification);
    addAndMakeVisible(siteIdBox.get());

    outputLabel = caption("Monitor Output:");
    addAndMakeVisible(outputLabel.get());

    outputBox = std::make_unique<juce::Slider>("mon_num");
    outputBox->setSliderStyle(juce::Slider::IncDecButtons);
    outputBox->setTextBoxStyle(juce::Slider::TextBoxLeft, false, 30, 20);
    outputBox->setIncDecButtonsMode(juce::Slider::incDecButtonsDraggable_Vertical);
    // setValue is held to this range, so a property of 0 shows as 1 and one of 5 shows as 2.
    outputBox->setRange(1.0, 2.0, 1.0);
    addAndMakeVisible(outputBox.get());

    if (owner != nullptr)
        setSettings();
    // Comes last because the size change runs resized(), which dereferences the group, both labels
    // and both boxes.
    setSize(400, 100);
}

DecoderSettingsPanel::~DecoderSettingsPanel()
{
    outputBox.reset();
    outputLabel.reset();
    siteIdLabel.reset();
    group.reset();
    siteIdBox.reset();
}

void DecoderSettingsPanel::setSettings()
{
    if (owner == nullptr)
        return;
    // Silent updates: loading the view's values must not look like an edit by the operator.
    siteIdBox->setText(owner->getProperties("decoder_site_id").toString(), juce::dontSendNotification);
    outputBox->setValue((double) owner->getProperties("decoder_output"), juce::dontSendNotification);
}

void DecoderSettingsPanel::getSettings()
{
    if (owner == nullptr)
        return;
    owner->setProperties("decoder_site_id", siteIdBox->getText());
    // The slider works in doubles; rounding stores the property as an int.
    owner->setProperties("decoder_output", juce::roundToInt(outputBox->getValue()));
}

void DecoderSettingsPanel::resized()
{
    group->setBounds(0, 0, getWidth(), 96);
    siteIdLabel->setBounds(16, group->getY() + 24, 144, 24);
    siteIdBox->setBounds(siteIdLabel->getRight(), group->getY() + 24, 184, 24);
    // Each row hangs off the one above: the first spans y 24 to 48, the second 53 to 77, inside
    // the group's 96.
    outputLabel->setBounds(16, siteIdLabel->getBottom() + 5, 144, 24);
    outputBox->setBounds(siteIdLabel->getRight(), siteIdBox->getBottom() + 5, 184, 24);
}
