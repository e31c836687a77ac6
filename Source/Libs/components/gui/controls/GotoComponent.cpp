/*
 * Shows the selected tile's picture time and turns a time picked in the calendar into a goto
 * message. Status messages set the shown time and the device's clock offset; the shown time is
 * what the calendar opens on, and the offset goes into the check of the picked time. A time that
 * passes is sent together with the time lock state, and one that fails only raises a notice. The
 * same content serves the frame, which passes itself as host, and the docked panel, which has
 * none.
 */
#include "GotoComponent.h"
#include "CalendarComponent.h"
#include "ControlPictures.h"
#include "DialogLook.h"
#include "Logging.h"
#include "MessageComponent.h"
#include "Utilities.h"

// The goto frame answers to the panel's name, in what it sends and in what it ignores.
const ControlPluginFrame::Kind GotoPluginComponent::kind { "GotoPluginComponent", "GotoPanelComponent", 18, 222, 48 };

GotoPluginComponent::GotoPluginComponent (PluginManagerComponent* owner) : ControlPluginFrame (owner, kind)
{
    setContent (std::make_unique<GotoComponent> (this));
}

GotoPanelComponent::GotoPanelComponent() : ControlPanelComponent ("GotoPanelComponent", 250, 48)
{
    setContent (std::make_unique<GotoComponent> (nullptr));
}

//==============================================================================
namespace
{
// Built on first use and shared by all goto contents, so a handler set once takes the place of the
// message box everywhere.
GotoComponent::Notice& noticeHandler()
{
    static GotoComponent::Notice handler;
    return handler;
}

// The text is logged in either case; the box opens only while no handler is set.
void showNotice (const juce::String& text, juce::Component& opener)
{
    logPrintf ("GotoComponent: %s", text.toRawUTF8());
    if (noticeHandler() != nullptr)
    {
        noticeHandler() (text);
        return;
    }
    auto box = std::make_unique<MessageComponent> (text, 0);
    // The box grows with its text but is at least 300 wide: a text of 400 pixels gives 460, one of
    // 100 still 300.
    box->setSize (juce::jmax (300, juce::Font (15.0f).getStringWidth (text) + 60), 110);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Goto";
    options.dialogBackgroundColour = opener.findColour (dialoglook::dialogBackgroundColourId);
    // The dialog owns the box from here on, so nothing in this function may use it afterwards.
    options.content.setOwned (box.release());
    options.componentToCentreAround = &opener;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
}

void GotoComponent::setNoticeHandler (Notice handler)
{
    noticeHandler() = std::move (handler);
}

GotoComponent::GotoComponent (GuiPluginComponents* hostFrame) : ControlContent (hostFrame, "GotoComponent")
{
    group.setText ("Goto");
    timeGroup.setText ("hh:mm:ss");
    dateGroup.setText (getDateOrder());
    for (auto* g : { &group, &timeGroup, &dateGroup })
    {
        g->setTextLabelPosition (juce::Justification::centred);
        addAndMakeVisible (*g);
    }
    gotoButton.setTooltip ("Goto");
    clockPicture = controlpictures::drawable (controlpictures::Symbol::clock, false);
    // A transparent overlay leaves the clock picture in its own colours.
    clockPicture->setOverlayColour ({});
    timeLockButton.setImages (clockPicture.get());
    // The lock starts on without being announced; the first message about it follows a click.
    timeLockButton.setToggleState (true, juce::dontSendNotification);
    // The clock picture alone does not say what the button locks.
    timeLockButton.setTooltip ("Time Lock: on, a goto moves every camera of a tile; off, only the selected one");
    // The two buttons differ in type, so both are cast to their common base to share one list.
    for (auto* b : { static_cast<juce::Button*> (&gotoButton), static_cast<juce::Button*> (&timeLockButton) })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
}

GotoComponent::~GotoComponent() = default;

void GotoComponent::actionListenerCallback (const juce::String& text)
{
    // Messages with this content's own origin are dropped, so a goto or lock change that comes
    // back is not taken for news. That holds for any other goto content too, as they share the
    // name.
    const auto message = parseUntrustedJson (text);
    if (message["origin"].toString() == "GotoComponent")
        return;
    if (message["type"].toString() == "Status")
        formatTime (controls::integerOf (message, "timeline"), controls::integerOf (message, "offset"));
}

// A timeline of 0 leaves the last shown time and offset as they are.
void GotoComponent::formatTime (juce::int64 timeline, juce::int64 offset)
{
    if (timeline == 0)
        return;
    // A picture time that leaves the 32-bit scale is not shown (nor later sent back).
    const auto shown = controls::gotoTime::shownTimeOf (timeline, offset);
    if (! shown)
        return;
    // Kept before the comparison below, because the offset can change while the sum does not:
    // timeline 1000 with offset 60 and timeline 1060 with offset 0 show the same time, yet the
    // check of a chosen time needs the new offset.
    deviceOffset = offset;
    // An unchanged time costs no new texts and no repaint.
    if (*shown == shownTime)
        return;
    shownTime = *shown;
    timeText = controls::gotoTime::timeText (shownTime);
    dateText = controls::gotoTime::dateText (shownTime, formatDateForLocale());
    repaint();
}

void GotoComponent::buttonClicked (juce::Button* b)
{
    if (b == &timeLockButton)
    {
        // The button does not toggle by itself on a click, so the new state is worked out and set
        // here before it is sent.
        const bool on = ! timeLockButton.getToggleState();
        timeLockButton.setToggleState (on, juce::dontSendNotification);
        send (controls::controlMessage ("GotoControlComponent", "statechange", controls::gotoTime::timeLockParam (on)));
        return;
    }
    if (b != &gotoButton)
        return;
    auto calendar = std::make_unique<CalendarComponent> (shownTime);
    calendar->setAlwaysOnTop (true);
    calendar->setVisible (true);
    // Ownership passes to the dialog below; this weak pointer turns null if the calendar is
    // deleted, so the callback can still test for it.
    juce::Component::SafePointer<CalendarComponent> picked (calendar.get());
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Select Time & Date";
    options.dialogBackgroundColour = findColour (dialoglook::dialogBackgroundColourId);
    options.content.setOwned (calendar.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    // The dialog runs without blocking, and this content may be gone when it closes. The callback
    // therefore holds a weak pointer instead of this. A result of 0 sends nothing.
    juce::Component::SafePointer<GotoComponent> self (this);
    juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::create ([self, picked] (int result) {
        // The window deletes the calendar only after its callbacks ran.
        if (result != 0 && self != nullptr && picked != nullptr)
            self->sendGoto (*picked);
    }));
}

void GotoComponent::sendGoto (const CalendarComponent& calendar)
{
    sendGotoTime (calendar.getTime());
}

void GotoComponent::sendGotoTime (juce::int64 chosen)
{
    // An empty text means the time is accepted. The present time is cut from milliseconds to
    // seconds to match the chosen time, and deviceOffset is still empty if no usable status has
    // arrived yet.
    const auto refusal = controls::gotoTime::checkRecordedTime (chosen, juce::Time::currentTimeMillis() / 1000, deviceOffset,
                                                                formatDateForLocale());
    if (refusal.isNotEmpty())
    {
        showNotice (refusal, *this);
        return;
    }
    logPrintf ("Goto %d", (int) chosen);
    send (controls::controlMessage ("GotoControlComponent", "change",
                                    controls::gotoTime::gotoParam ((juce::int32) chosen, timeLockButton.getToggleState())));
}

//==============================================================================
juce::Rectangle<int> GotoComponent::textAreaOf (const juce::GroupComponent& g)
{
    // Leaves room for the group's title and frame: a group at (5, 15) of 100 by 60 gives a text
    // area at (15, 35) of 80 by 30. Groups too small for that give an empty area, which paint
    // skips.
    const auto b = g.getBounds();
    const int top = juce::jmin (b.getHeight(), 10);
    return { b.getX() + 10, b.getY() + 10 + top, juce::jmax (0, b.getWidth() - 20), juce::jmax (0, b.getHeight() - top - 20) };
}

juce::Rectangle<int> GotoComponent::timeArea() const
{
    if (timeGroup.isVisible())
        return textAreaOf (timeGroup);
    // Without the group frames the text takes nearly the full height: at 250 by 48 the time gets
    // 100 by 43, starting at the left edge.
    const int w = getWidth(), h = getHeight();
    const int top = juce::jmin (5, h);
    return { 0, top, juce::jmin (w, (int) ((float) w / 2.5f)), h - top };
}

juce::Rectangle<int> GotoComponent::dateArea() const
{
    if (dateGroup.isVisible())
        return textAreaOf (dateGroup);
    const int w = getWidth(), h = getHeight();
    // The date starts one date width from the left: at width 250 that is x 86 with a width of 86.
    const int d = (int) ((float) w / 2.9f);
    const int x = juce::jmin (w, d), top = juce::jmin (5, h);
    return { x, top, juce::jmin (w - x, d), h - top };
}

void GotoComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    const auto draw = [&] (const juce::String& text, juce::Rectangle<int> area) {
        // A status may change the time every second, so text outside the region being repainted is
        // not laid out again.
        if (text.isEmpty() || area.isEmpty() || ! g.clipRegionIntersects (area))
            return;
        g.drawFittedText (text, area, juce::Justification::centred, 1);
    };
    draw (timeText, timeArea());
    draw (dateText, dateArea());
}

void GotoComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The groups need 30 pixels of their own, which they reach at height 53 (53 - 22.5, cut to
    // 30). At 52 they are hidden and the texts move to the areas without frames.
    const int gh = (int) ((double) h - 22.5);
    const int tw = (int) (((double) w - 10.0) / 2.5);
    const int dw = (int) (((double) w - 10.0) / 3.5);
    const bool groupsShown = gh >= 30;
    timeGroup.setVisible (groupsShown);
    dateGroup.setVisible (groupsShown);
    group.setBounds (0, 0, w, h);
    // Hidden groups get bounds all the same, because the buttons are lined up from their right
    // edges. At width 250 the time runs from 5 to 101, the date to 169, the goto button to 217 and
    // the lock to 242.
    timeGroup.setBounds (5, 15, tw, gh);
    dateGroup.setBounds (timeGroup.getRight(), 15, dw, gh);
    gotoButton.setBounds (dateGroup.getRight(), 15, tw / 2, gh);
    timeLockButton.setBounds (gotoButton.getRight(), 15, 25, gh);
}
