/*
 * Draws a labelled box and stores its own common settings, since there is no hosted control to
 * hold them. Loaded settings take effect at once through the opacity.
 */
#include "ToolbarPluginComponent.h"

const ControlPluginFrame::Kind ToolbarPluginComponent::kind { "ToolbarPluginComponent", "ToolbarPluginComponent", 13, 200, 50, 20, 20 };

ToolbarPluginComponent::ToolbarPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind) {}

void ToolbarPluginComponent::applySettings (const juce::var& s)
{
    controls::loadCommonSettings (s, settings);
    setAlpha ((float) settings.opacity);
}

void ToolbarPluginComponent::openSettings()
{
    // The dialog's callback may run after this box has been deleted from the layout; the
    // SafePointer is null by then and the change is not announced.
    juce::Component::SafePointer<ToolbarPluginComponent> self (this);
    ControlContent::launchPropertiesDialog (nullptr, *this, [self] {
        if (self != nullptr)
            self->sendLayoutChanged();
    });
}

void ToolbarPluginComponent::paint (juce::Graphics& g)
{
    auto& look = getLookAndFeel();
    g.fillAll (look.findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (look.findColour (juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 4.0f, 1.5f);
    g.setColour (look.findColour (juce::Label::textColourId));
    g.drawText ("Toolbar", getLocalBounds(), juce::Justification::centred, true);
}
