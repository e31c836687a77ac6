#pragma once
// The "Server Edit" dialog of one site: name, address, site id, credentials, connection
// options, extra stream-request options and an optional fixed position. It only shows a record
// and writes the edited values into a "server_edit" request; it checks nothing typed.
#include "DialogKeys.h"
#include "DialogLook.h"

class SiteEditComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit SiteEditComponent(juce::var site);
    ~SiteEditComponent() override;

    // Sets the dialog's keys on the request (the caller gave it "type", "origin", "action", "id").
    void saveToSite(juce::DynamicObject* request) const;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::TextEditor& editor(const juce::String& key) const;
    juce::ToggleButton& toggle(const juce::String& key) const;
    juce::TextEditor& locationEditor() const { return *location; }
    juce::Label& locationLabel() const { return *locationRowLabel; }
    juce::TextButton okButton { "Ok" };

private:
    struct Row
    {
        juce::String key;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::TextEditor> editor;
    };
    struct Toggle
    {
        juce::String key;
        std::unique_ptr<juce::ToggleButton> button;
    };

    void addRow(const char* key, const char* labelText, bool password);
    void addToggle(const char* key, const char* text);

    juce::GroupComponent serverGroup { "new group", "Server Information" }, securityGroup { "new group", "Security Settings" },
        additionalGroup { "new group", "Additional" };
    std::vector<Row> rows;
    std::vector<Toggle> toggles;
    std::unique_ptr<juce::Label> locationRowLabel;
    std::unique_ptr<juce::TextEditor> location;

    DialogKeys keys { *this, [this] { okButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SiteEditComponent)
};
