#pragma once
// An empty light-blue box that the operator places, moves, resizes, selects, locks and deletes
// on a layout, saved with a window name ("Remote" unless the layout says otherwise). It acts on
// no message of the layout, the layout lock included, and its "Settings" opens nothing: it has
// no settings to edit.
#include "ControlPluginFrame.h"

class RemoteCtrlComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit RemoteCtrlComponent (PluginManagerComponent* owner);

    void restoreLayout (const juce::var& record) override;
    juce::var saveLayout() override;
    void actionListenerCallback (const juce::String& message) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    const juce::String& getWindowName() const noexcept { return windowName; }

protected:
    void openSettings() override {}

private:
    juce::String windowName { "Remote" };
};
