#pragma once
// The dual view: a second top-level window, normally on another display, with a layout of its
// own. Its viewport is an ordinary one whose tiles offer no full screen and which leaves screen
// capture and snapshots to the main window: every message it hears goes on to its tiles. The
// main content creates, places, feeds and deletes it.
#include "JuceIncludes.h"
#include "MainViewBaseComponent.h"
#include "ViewportComponent.h"

class DesktopWindowViewportComponent : public ViewportComponent
{
public:
    DesktopWindowViewportComponent() : ViewportComponent(0, 1) {}
    void actionListenerCallback(const juce::String& message) override { sendActionMessage(message); }
};

class DesktopWindow : public MainViewBaseComponent, public MainViewBaseComponent::Listener
{
public:
    DesktopWindow();
    ~DesktopWindow() override;

    // Up: messages and audio of the tiles go to the window's listeners (the main content).
    void processMessage(const juce::var& message) override { MainViewBaseComponent::processMessage(message); }
    void onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel) override
    {
        MainViewBaseComponent::onAudioStreamUnpack(audioHeader, data, size, channel);
    }
    void saveState(juce::var& state) override;
    void loadState(const juce::var& state) override;

    juce::StringArray getTileList() override;
    juce::StringPairArray getTileNames() override;
    juce::StringArray getTileVariableNames(const juce::String& windowName) override;
    ScopeTile* findScope(const juce::String& windowName) override;

    // Down: every broadcast goes on to the viewport and its tiles.
    void actionListenerCallback(const juce::String& message) override { sendActionMessage(message); }

    void paint(juce::Graphics& g) override;
    void resized() override;

    DesktopWindowViewportComponent* getViewport() const { return viewport.get(); }
    // Deletes the viewport (its renderer and tiles) ahead of the window; the window then
    // answers every layout and tile question with nothing.
    void releaseViewport();

private:
    juce::Value value;
    std::unique_ptr<DesktopWindowViewportComponent> viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DesktopWindow)
};
