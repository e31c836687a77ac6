#pragma once
// The playlist capture control: "record" (capture camera selections into the playlists),
// "play", "archive", "capture" (record the view while a playlist plays) and "Clear", one strip
// in a group "Playlist". Every press sends one "ControlModeChange" whose "param" has "type" 6;
// the playlists answer whether they hold clips, and the buttons follow.
//
// Hosts: the floating frame PlaylistSavePluginComponent (palette "PlaylistSavePlugin", layout
// type 20) and the docked panel PlaylistSavePanelComponent of the controls panel.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"
#include "PlaylistText.h"

class PlaylistSaveComponent : public ControlContent
{
public:
    explicit PlaylistSaveComponent (GuiPluginComponents* frame);
    ~PlaylistSaveComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void setScheme (int scheme) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::GroupComponent group { {}, "Playlist" };
    juce::DrawableButton recordButton { "record", juce::DrawableButton::ImageOnButtonBackground },
        playButton { "play", juce::DrawableButton::ImageOnButtonBackground },
        archiveButton { "archive", juce::DrawableButton::ImageOnButtonBackground },
        captureButton { "capture", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton clearButton { "Clear" };

    enum class Picture
    {
        record,
        recordOn,
        capture,
        play,
        archive
    };
    static juce::Image picture (Picture which, bool dark);

private:
    void applyButtons();
    void send6 (const juce::var& param);

    playlisttext::CaptureButtons state;
    std::array<std::unique_ptr<juce::DrawableImage>, 5> pictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistSaveComponent)
};

class PlaylistSavePluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit PlaylistSavePluginComponent (PluginManagerComponent* owner);
    PlaylistSaveComponent& getCapture() { return static_cast<PlaylistSaveComponent&> (*getContent()); }
};

// Its placement record is {"layout": {"x", "y", "w", "h", "visible"}}, kept by the controls
// panel under "playlistControls".
class PlaylistSavePanelComponent : public ControlPanelComponent
{
public:
    PlaylistSavePanelComponent();
    PlaylistSaveComponent& getCapture() { return static_cast<PlaylistSaveComponent&> (*getContent()); }

    juce::var saveLayout();
    void restoreLayout (const juce::var& record);
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer limits;
};
