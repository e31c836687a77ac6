#pragma once
// The "Properties" dialog of a control, event or playlist plug-in: the window the plug-in
// belongs to and whether it follows it (shown, not editable here), its opacity (applied while
// the slider moves) and, below them, the plug-in's own property page when it has one.
#include "DialogKeys.h"
#include "DialogLook.h"
#include "GuiComponents.h"
#include <functional>

class PluginEditComponent;

// A plug-in's own property page inside the dialog.
class CustomPluginEditComponent : public juce::Component
{
public:
    // Called once while the dialog is built: read the values through getComponentProperty.
    virtual void loadSettings(PluginEditComponent& dialog) = 0;
    // Called by Ok: write the values through setComponentProperty.
    virtual void saveSettings(PluginEditComponent& dialog) = 0;
};

class PluginEditComponent : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener, public juce::Slider::Listener
{
public:
    explicit PluginEditComponent(GuiComponents* content);
    ~PluginEditComponent() override;

    // Opens the dialog for a plug-in's content, asynchronously; onConfirmed runs after Ok while
    // the content still exists (the plug-in then announces its layout change).
    static void show(GuiComponents* content, std::function<void()> onConfirmed);

    juce::var getComponentProperty(const juce::String& name);
    void setComponentProperty(const juce::String& name, const juce::var& value);

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    std::unique_ptr<juce::GroupComponent> generalGroup;
    std::unique_ptr<juce::ComboBox> windowCombo;
    std::unique_ptr<juce::Label> windowLabel;
    std::unique_ptr<juce::Label> trackingLabel;
    std::unique_ptr<juce::Label> opaquenessLabel;
    std::unique_ptr<juce::ToggleButton> trackingToggle;
    std::unique_ptr<juce::Slider> opaquenessSlider;
    CustomPluginEditComponent* editPage = nullptr;
    juce::TextButton okButton;

private:
    bool hasFrame() const { return content != nullptr && framed; }

    // The plug-in may go while its dialog is open: the dialog then touches nothing of it.
    juce::Component::SafePointer<GuiComponents> content;
    bool framed = false;

    DialogKeys keys { *this, [this] { okButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditComponent)
};

// Two small pages of the same family that nothing opens: a number typed into one line.
class NumberPropEditComponent : public juce::Component, public juce::Button::Listener
{
public:
    NumberPropEditComponent(const juce::String& caption, bool absolute);
    ~NumberPropEditComponent() override;
    void buttonClicked(juce::Button* button) override;
    void mouseDown(const juce::MouseEvent&) override {}
    void resized() override;
    void paint(juce::Graphics& g) override;
    int getValue() const { return value; }

    std::unique_ptr<juce::GroupComponent> group;
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<juce::TextEditor> editor;
    juce::TextButton confirmButton { "Ok" };

private:
    bool absolute;
    int value = 0;
};

class EventsPropEditComponent : public NumberPropEditComponent
{
public:
    EventsPropEditComponent() : NumberPropEditComponent("Events", false) {}
};

class PlaylistPropEditComponent : public NumberPropEditComponent
{
public:
    PlaylistPropEditComponent() : NumberPropEditComponent("Playlist", true) {}
};
