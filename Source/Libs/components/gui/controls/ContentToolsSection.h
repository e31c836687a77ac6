#pragma once
// A tools panel section that hosts one plug-in content made without a frame: the content's
// messages go to the section's listeners, the console's text messages come in through the
// section (except those the section's own content sent under its name), and the content's
// settings are the section's layout.
#include "ControlContent.h"
#include "ToolsPanelComponent.h"
#include "Utilities.h"

template <typename Content>
class ContentToolsSection : public ToolsPanelSection,
                            public juce::DragAndDropContainer,
                            public juce::ActionBroadcaster,
                            public GuiComponents::Listener
{
public:
    using Listener = ToolsPanelSection::Listener;

    // origin: the name the content's own messages go out under.
    ContentToolsSection (const juce::String& name, const char* originName) : ToolsPanelSection (name, 25), origin (originName)
    {
        content = std::make_unique<Content> (nullptr);
        addAndMakeVisible (*content);
        addActionListener (content.get());
        content->addListener (this);
    }
    ~ContentToolsSection() override
    {
        removeActionListener (content.get());
        content->removeListener (this);
    }

    void actionListenerCallback (const juce::String& message) override
    {
        if (parseUntrustedJson (message)["origin"].toString() != origin)
            sendActionMessage (message);
    }
    void guiComponentMessage (const juce::var& message) override { callListeners (message); }
    void restoreContentLayout (const juce::var& layout) override { content->loadSettings (layout); }
    juce::var saveContentLayout() override { return content->saveSettings(); }
    juce::var workingContent() override { return content->workingContent(); }
    void restoreWorkingContent (const juce::var& kept) override { content->restoreWorkingContent (kept); }
    void resized() override { content->setBounds (getLocalBounds()); }

protected:
    std::unique_ptr<Content> content;

private:
    const char* const origin;
};
