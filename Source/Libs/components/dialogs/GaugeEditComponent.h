#pragma once
// The settings dialog of every gauge: the frame's window ("WindowName"), whether the frame
// follows that window ("Tracking") and the gauge's opacity ("Opaqueness") in a "General" group,
// and below it the gauge's own page (CustomGaugeEditComponent). Opacity and window are written
// while the user changes them; "Ok" writes window and tracking once more (tracking false for
// "Global"), lets the page apply its values and ends the dialog with 1; Return in any of its
// text fields does the same. Whatever the result, the frame then applies the stored settings
// (launch).
#include "DialogKeys.h"
#include "CustomGaugeEditComponent.h"
#include "JuceIncludes.h"

class GaugeComponent;

class GaugeEditComponent : public juce::Component,
                           public juce::ComboBox::Listener,
                           public juce::Button::Listener,
                           public juce::Slider::Listener,
                           private juce::FocusChangeListener,
                           private juce::TextEditor::Listener
{
public:
    static constexpr int dialogWidth = 380;
    static constexpr int generalHeight = 160;

    explicit GaugeEditComponent(GaugeComponent* frame);
    ~GaugeEditComponent() override;

    // Logs "Gauge Settings Dialogue" (unless the gauge has done so) and shows the dialog for the
    // frame in a modal window that owns it (asynchronously); when the window closes, whatever
    // the result, the frame's settingsChanged runs if the frame still exists.
    static juce::DialogWindow* launch(GaugeComponent& frame, const juce::String& title = "Gauge Edit", bool logOpening = true);

    // Null once the frame has gone (a layout replaced while the dialog was open).
    GaugeComponent* getGaugeFrame() const;

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::ComboBox& getWindowCombo() { return *windowCombo; }
    juce::ToggleButton& getTrackingToggle() { return *trackingToggle; }
    juce::Slider& getOpaquenessSlider() { return *opaquenessSlider; }
    juce::TextButton& getOkButton() { return okButton; }
    CustomGaugeEditComponent* getPage() const { return page.getComponent(); }

private:
    // The fields' editors are the page's own (they outlive the dialog) or those a combo makes
    // for each edit of its text: each is heard from when it first takes the focus.
    void globalFocusChanged(juce::Component* focused) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    // A combo's text typed but not yet committed (its editor still open) is what Ok takes.
    void commitOpenEdit();

    std::vector<juce::Component::SafePointer<juce::TextEditor>> fieldsHeard;
    // The frame and its gauge's page may go while the dialog is open; both are watched.
    juce::Component::SafePointer<juce::Component> frame;
    std::unique_ptr<juce::GroupComponent> generalGroup;
    std::unique_ptr<juce::ComboBox> windowCombo;
    std::unique_ptr<juce::Label> windowLabel;
    std::unique_ptr<juce::Label> trackingLabel;
    std::unique_ptr<juce::Label> opaquenessLabel;
    std::unique_ptr<juce::ToggleButton> trackingToggle;
    std::unique_ptr<juce::Slider> opaquenessSlider;
    juce::Component::SafePointer<CustomGaugeEditComponent> page;
    juce::TextButton okButton;

    // Return in a field is heard by the dialog itself.
    DialogKeys keys { *this, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GaugeEditComponent)
};
