#pragma once
// Lens and auxiliary outputs of the selected camera: twelve picture buttons in a group titled
// "Aux". Zoom, focus, iris and washer run while held ("state" false at the press, true at the
// release, which also goes out when the press ends any other way); wiper and lamp toggle
// ("state" false when turned on); auto pan, patrol and aux are single commands ("state" true).
// Each goes out as {"type" 3, "group" "aux", "action", "state"}.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"
#include <array>

class AuxPtzComponent : public ControlContent
{
public:
    explicit AuxPtzComponent (GuiPluginComponents* frame);
    ~AuxPtzComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void setScheme (int dark) override;
    void releaseHeldButtons() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    // By component name ("zin", "wipe", ...); null for another name.
    juce::DrawableButton* button (const juce::String& name);

    juce::GroupComponent group;

private:
    // In the order of controls::aux::commands().
    std::array<std::unique_ptr<juce::DrawableButton>, 12> buttons;
    std::array<std::unique_ptr<juce::DrawableImage>, 12> pictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuxPtzComponent)
};

class AuxPtzPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit AuxPtzPluginComponent (PluginManagerComponent* owner);
    AuxPtzComponent& getAux() { return static_cast<AuxPtzComponent&> (*getContent()); }
};

class AuxPtzPanelComponent : public ControlPanelComponent
{
public:
    AuxPtzPanelComponent();
    AuxPtzComponent& getAux() { return static_cast<AuxPtzComponent&> (*getContent()); }
};
