#pragma once
// Sends the tiles to a date and time: shows the picture time of the selected tile (its "Status"
// timeline plus offset, the device's wall clock), opens the calendar on "Goto" and sends the
// chosen time as {"type" 1, "localtime", "timelock"}. The clock button beside it is the time
// lock: whether a goto moves every camera of a tile or only the selected one; each toggle is
// announced at once with "action" "statechange". A chosen time that no recording can hold (before
// 1970, or later than the device's present time) is refused with a message, not sent.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"
#include <optional>

class CalendarComponent;

class GotoComponent : public ControlContent
{
public:
    explicit GotoComponent (GuiPluginComponents* frame);
    ~GotoComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void formatTime (juce::int64 timeline, juce::int64 offset);
    void sendGoto (const CalendarComponent& calendar);
    // The goto of a chosen time, after its check.
    void sendGotoTime (juce::int64 chosen);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::int32 getShownTime() const noexcept { return shownTime; }
    const juce::String& getTimeText() const noexcept { return timeText; }
    const juce::String& getDateText() const noexcept { return dateText; }
    // Where the time and the date are drawn.
    juce::Rectangle<int> timeArea() const;
    juce::Rectangle<int> dateArea() const;

    // Shows the message that refuses a goto; tests see it here.
    using Notice = std::function<void (const juce::String& text)>;
    static void setNoticeHandler (Notice handler);

    juce::GroupComponent group, timeGroup, dateGroup;
    juce::TextButton gotoButton { "Goto" };
    juce::DrawableButton timeLockButton { "timelock", juce::DrawableButton::ImageOnButtonBackground };

private:
    static juce::Rectangle<int> textAreaOf (const juce::GroupComponent& g);

    std::unique_ptr<juce::DrawableImage> clockPicture;
    juce::int32 shownTime = 0;
    std::optional<juce::int64> deviceOffset;
    juce::String timeText { "00:00:00" }, dateText { "00-00-0000" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GotoComponent)
};

class GotoPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit GotoPluginComponent (PluginManagerComponent* owner);
    GotoComponent& getGoto() { return static_cast<GotoComponent&> (*getContent()); }
};

class GotoPanelComponent : public ControlPanelComponent
{
public:
    GotoPanelComponent();
    GotoComponent& getGoto() { return static_cast<GotoComponent&> (*getContent()); }
};
