#pragma once
// The stream resolution of the selected tile: "Hi", "Med" and "Lo" as one radio bar in a group
// titled "Resolution". A choice sends {"type" 2, "action" "btnHi" | "btnMed" | "btnLo"}. The
// tiles' "Status" messages select the button of the resolution their source reports, and
// disable "Hi" and "Med" when the tile shows more segments than the site allows live at that
// resolution; "ButtonsChange" "reset" enables them again.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"

class ResolutionComponent : public ControlContent
{
public:
    static constexpr int radioGroup = 34567;

    explicit ResolutionComponent (GuiPluginComponents* frame);
    ~ResolutionComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void applyLiveLimits (const juce::String& statusText);
    void setScheme (int dark) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::GroupComponent group;
    juce::TextButton hiButton { "Hi" }, medButton { "Med" }, loButton { "Lo" };

private:
    void applyLiveLimits (const juce::var& status);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResolutionComponent)
};

class ResolutionPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit ResolutionPluginComponent (PluginManagerComponent* owner);
    ResolutionComponent& getResolution() { return static_cast<ResolutionComponent&> (*getContent()); }
};

class ResolutionPanelComponent : public ControlPanelComponent
{
public:
    ResolutionPanelComponent();
    ResolutionComponent& getResolution() { return static_cast<ResolutionComponent&> (*getContent()); }
};
