#include "AmsSettingsComponent.h"
#include <Utilities.h>

namespace
{
// The decimal number at the start of a text (after blanks, with a sign); 0 when there is none.
int leadingInteger(const juce::String& text)
{
    return leadingInt(text.trimStart());
}

// True when the text has a "/" that is not between double quotes.
bool hasSplittingSlash(const juce::String& text)
{
    bool quoted = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '"')
            quoted = ! quoted;
        else if (*p == '/' && ! quoted)
            return true;
    }
    return false;
}
}

AmsSettingsComponent::AmsSettingsComponent(AmsComponent* c, AmsSiteTarget* s)
    : client(c), sites(s), connectionGroup("new group", "Connection Settings"), optionsGroup("new group", "Configuration Options")
{
    for (auto* group : { &connectionGroup, &optionsGroup })
    {
        group->setTextLabelPosition(juce::Justification::centredLeft);
        addAndMakeVisible(group);
    }
    connectionGroup.setBounds(8, 8, 384, 120);
    optionsGroup.setBounds(8, 128, 384, 135);

    addLabel("lblServer", "AMS Address:", 25, 30, 100);
    server = addEditor("txtServer", 125, 30, 190);
    addAndMakeVisible(httpsToggle);
    httpsToggle.setBounds(315, 30, 65, 25);
    addLabel("lblUser", "User:", 25, 60, 100);
    userEditor = addEditor("txtUser", 125, 60, 100);
    addLabel("lblPassword", "Password:", 25, 90, 75);
    passwordEditor = addEditor("txtPassword", 125, 90, 100);
    passwordEditor->setPasswordCharacter('*');
    addAndMakeVisible(checkButton);
    checkButton.setBounds(230, 90, 150, 25);
    addAndMakeVisible(saveButton);
    saveButton.setBounds(175, 270, 50, 25);

    addAndMakeVisible(pollAvailabilityToggle);
    pollAvailabilityToggle.setBounds(25, 148, 190, 25);
    addLabel("lblPollInterval", "Poll Interval (mins):", 25, 173, 140);
    pollInterval = addEditor("txtPollInterval", 165, 173, 40);
    addAndMakeVisible(pollGpsToggle);
    pollGpsToggle.setBounds(25, 203, 190, 25);
    addLabel("lblPollAmsServerGpsInterval", "GPS Poll Interval:", 25, 228, 120);
    gpsMinutes = addEditor("txtPollAmsServerGpsInterval", 145, 228, 40);
    addLabel("lblPollAmsServerGpsIntervalMin", "minutes", 185, 228, 65);
    gpsSeconds = addEditor("txtPollAmsServerGpsInterval", 250, 228, 40);
    addLabel("lblPollAmsServerGpsIntervalSec", "seconds", 290, 228, 70);

    checkButton.addListener(this);
    saveButton.addListener(this);
    setSize(400, 300);
}

AmsSettingsComponent::~AmsSettingsComponent()
{
    checkButton.removeListener(this);
    saveButton.removeListener(this);
}

juce::Label* AmsSettingsComponent::addLabel(const char* name, const char* text, int x, int y, int width)
{
    auto* label = labels.add(new juce::Label(name, text));
    addAndMakeVisible(label);
    label->setBounds(x, y, width, 25);
    return label;
}

juce::TextEditor* AmsSettingsComponent::addEditor(const char* name, int x, int y, int width)
{
    auto* editor = editors.add(new juce::TextEditor(name));
    editor->setMultiLine(false);
    addAndMakeVisible(editor);
    editor->setBounds(x, y, width, 25);
    return editor;
}

void AmsSettingsComponent::loadSettings()
{
    server->setText(address, false);
    userEditor->setText(user, false);
    passwordEditor->setText(password, false);
    httpsToggle.setToggleState(https, juce::dontSendNotification);
    pollAvailabilityToggle.setToggleState(pollServerAvailability, juce::dontSendNotification);
    pollGpsToggle.setToggleState(pollGpsInfo, juce::dontSendNotification);
    pollInterval->setText(juce::String(pollServerIntervalSeconds / 60), false);
    gpsMinutes->setText(juce::String(pollGpsIntervalSeconds / 60), false);
    gpsSeconds->setText(juce::String(pollGpsIntervalSeconds % 60), false);
}

juce::String AmsSettingsComponent::baseUrl(const juce::String& text)
{
    https = text.contains("https://") || httpsToggle.getToggleState();
    auto rest = text.replace("https://", "", true).replace("http://", "", true);
    if (rest.isNotEmpty() && ! hasSplittingSlash(rest))
        rest << "/ams";
    return rest;
}

void AmsSettingsComponent::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        save();
    else if (button == &checkButton)
        checkConnection();
}

void AmsSettingsComponent::save()
{
    address = server->getText();
    https = address.contains("https://") || httpsToggle.getToggleState();
    address = baseUrl(address);
    user = userEditor->getText();
    password = passwordEditor->getText();
    if (auto* parent = getParentComponent())
        parent->exitModalState(1);
    pollServerAvailability = pollAvailabilityToggle.getToggleState();
    pollServerIntervalSeconds = leadingInteger(pollInterval->getText()) * 60;
    pollGpsInfo = pollGpsToggle.getToggleState();
    const int minutes = juce::jlimit(0, 604800, leadingInteger(gpsMinutes->getText()));
    const int seconds = juce::jlimit(0, 59, leadingInteger(gpsSeconds->getText()));
    pollGpsIntervalSeconds = minutes * 60 + seconds;
    if (! pollServerAvailability && sites != nullptr)
    {
        sites->setAllSitesAvailable();
        sites->hierarchyChanged();
    }
}

void AmsSettingsComponent::checkConnection()
{
    juce::Component::SafePointer<AmsSettingsComponent> self(this);
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::NoIcon, "AMS Connection Check",
                                       "This process may take a few moments. \nSelect Ok to continue.", "Ok", "Cancel", nullptr,
                                       juce::ModalCallbackFunction::create([self](int result) {
                                           if (result == 0 || self == nullptr || self->client == nullptr)
                                               return;
                                           self->client->queueRequest(ams::connectionCheck, self->server->getText(),
                                                                      self->userEditor->getText(),
                                                                      self->passwordEditor->getText());
                                       }));
}

void AmsSettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}
