#pragma once
// The transport bar: live, screen capture, rewind / frame rewind, play / pause, fast forward /
// frame advance in five slots (the buttons of a shared slot are never shown together). A press
// becomes a "ControlModeChange" with "param" {"type" 0, "action"}; the buttons follow the state
// the tiles report in "Status", and the capture button the view's "ButtonsChange" answers.
// A capture pauses winding or playing tiles while the operator picks the file and then resumes
// them as they were: the same wind at the same speed, and paused tiles stay paused.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"
#include <array>

class PlaybackComponent : public ControlContent
{
public:
    explicit PlaybackComponent (GuiPluginComponents* frame);
    ~PlaybackComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void setScheme (int dark) override;
    void setButtonsForState (const juce::String& name);
    static juce::String stateName (int number) { return controls::playback::stateName (number); }
    void handleButtonsChange (const juce::var& message);

    void paint (juce::Graphics&) override {}
    void resized() override;

    const juce::String& getCurrentState() const noexcept { return currentState; }
    int getCurrentSpeed() const noexcept { return currentSpeed; }

    juce::GroupComponent group;
    juce::DrawableButton liveButton { "live", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton captureButton { "record", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton rewindButton { "rwnd", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton frameRewindButton { "frwd", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton playButton { "play", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton pauseButton { "pause", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton fastForwardButton { "ffwd", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton frameAdvanceButton { "fadv", juce::DrawableButton::ImageOnButtonBackground };

private:
    void sendPlayback (const juce::String& action, const juce::var& state = {});
    void resume (const juce::String& state);
    void applyPictures();
    juce::DrawableButton& buttonOf (controls::playback::Button b);

    juce::String currentState { "LIVE" };
    int currentSpeed = 1;   // the wind speed the tiles last reported
    int captureSpeed = 1;   // the one in use when the capture began, for the resume
    // live, record, rewind, frame rewind, play, pause, fast forward, frame advance.
    std::array<std::unique_ptr<juce::DrawableImage>, 8> pictures;
    bool buttonsMade = false;
    // The number of clicks of the live button's last press (2 for a double click's second).
    struct ClickCount : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent& e) override { clicks = e.getNumberOfClicks(); }
        int clicks = 0;
    };
    ClickCount liveClicks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackComponent)
};

class PlaybackPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit PlaybackPluginComponent (PluginManagerComponent* owner);
    PlaybackComponent& getPlayback() { return static_cast<PlaybackComponent&> (*getContent()); }
};

class PlaybackPanelComponent : public ControlPanelComponent
{
public:
    PlaybackPanelComponent();
    PlaybackComponent& getPlayback() { return static_cast<PlaybackComponent&> (*getContent()); }
};
