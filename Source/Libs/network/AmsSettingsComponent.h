#pragma once
// Content of the "AMS Settings" dialog: edits a copy of the asset-server client's eight
// settings. The opener copies the client's values in, calls loadSettings, shows it modally
// and copies the values back when the dialog ends with 1 ("Save").
#include "DialogKeys.h"
#include "AmsComponent.h"
#include <juce_gui_basics/juce_gui_basics.h>

class AmsSettingsComponent : public juce::Component, public juce::Button::Listener
{
public:
    AmsSettingsComponent(AmsComponent* client, AmsSiteTarget* sites = nullptr);
    ~AmsSettingsComponent() override;

    void loadSettings();
    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    // Drops the scheme (taking "https://" as the HTTPS switch) and completes a bare host with "/ams".
    juce::String baseUrl(const juce::String& addressText);

    juce::String address;
    bool https = false;
    juce::String user;
    juce::String password;
    bool pollServerAvailability = false;
    int pollServerIntervalSeconds = 0;
    bool pollGpsInfo = false;
    int pollGpsIntervalSeconds = 0;

    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getCheckButton() { return checkButton; }

private:
    juce::Label* addLabel(const char* name, const char* text, int x, int y, int width);
    juce::TextEditor* addEditor(const char* name, int x, int y, int width);
    void save();
    void checkConnection();

    AmsComponent* client;
    AmsSiteTarget* sites;
    juce::GroupComponent connectionGroup, optionsGroup;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::TextEditor> editors;
    juce::ToggleButton httpsToggle { "HTTPS" }, pollAvailabilityToggle { "Poll For Server Availability" },
        pollGpsToggle { "Poll For GPS Information" };
    juce::TextButton checkButton { "Check AMS Connection" }, saveButton { "Save" };
    juce::TextEditor *server = nullptr, *userEditor = nullptr, *passwordEditor = nullptr, *pollInterval = nullptr,
                     *gpsMinutes = nullptr, *gpsSeconds = nullptr;

    DialogKeys keys { *this, [this] { saveButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmsSettingsComponent)
};
