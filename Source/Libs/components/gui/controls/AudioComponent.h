#pragma once
// Audio of the selected tiles: "1" and "2" choose the cameras' audio channel (one or none: the
// last pressed wins; {"type" 4, "action" "1" | "2" | "0"}), "C" starts and stops the talk-back to the
// device whose state was last reported ({"type" "challenge", "action" "start" | "stop", "host"}).
// A report from another device turns a running talk-back off; a start the console cannot carry
// out turns the button off again with a message saying why.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"

class AudioComponent : public ControlContent
{
public:
    explicit AudioComponent (GuiPluginComponents* frame);
    ~AudioComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void setScheme (int dark) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    const juce::String& getHost() const noexcept { return host; }
    static constexpr const char* talkBackAlertTitle = "Talk-back";

    juce::GroupComponent group;
    juce::DrawableButton channel1Button { "1", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton channel2Button { "2", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton challengeButton { "C", juce::DrawableButton::ImageOnButtonBackground };

private:
    void applyPictures();

    juce::String host;
    std::unique_ptr<juce::DrawableImage> channelPicture, challengePicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioComponent)
};

class AudioPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit AudioPluginComponent (PluginManagerComponent* owner);
    AudioComponent& getAudio() { return static_cast<AudioComponent&> (*getContent()); }

protected:
    bool passesToContent (const juce::var& message) override;
};

class AudioPanelComponent : public ControlPanelComponent
{
public:
    AudioPanelComponent();
    AudioComponent& getAudio() { return static_cast<AudioComponent&> (*getContent()); }
};
