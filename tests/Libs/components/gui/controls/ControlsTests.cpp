// Each control clicked with synthetic mouse events on a layout under the X display: what it sends
// up the layout, and how its buttons follow the messages that come back down.
#include "CalendarComponent.h"
#include "ControlsPanelComponent.h"
#include "ControlsTestSupport.h"
#include "DockedControls.h"
#include "EventPlugins.h"
#include "PlaylistPlugins.h"
#include "Utilities.h"

using namespace controlstest;

namespace
{
// Each test runs on a new fixture object, so no console, message log or pointer state is shared
// through its members. What does outlive a test are the handlers, sources and factories set
// through static functions; TearDown or the end of the test has to take those back.
struct Controls : ::testing::Test
{
    // A skip or a failed ASSERT here keeps GoogleTest from running the test body, but TearDown is
    // still called. TearDown therefore has to cope with env and console being null.
    void SetUp() override
    {
        // Checked before the environment is built, so a machine without a display reports a skip
        // and not a failure.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        env = std::make_unique<Environment>();
        // Tested between the environment and the console: without synthetic input no click could
        // arrive, and the test ends with this one message instead of a timeout at its first wait.
        ASSERT_TRUE (xinput::available()) << "the X server has no test extension";
        console = std::make_unique<Console>();
    }
    // The order is: end the pointer's work while its windows still exist, take back the static
    // handlers, then the console, then the environment the console was built in.
    void TearDown() override
    {
        mouse.finish();
        // The test bodies hand in lambdas that refer to their own local variables, and those are
        // gone by now. A handler left in place would be called in a later test with dangling
        // references.
        ViewportComponent::setFileChoice (nullptr);
        GotoComponent::setNoticeHandler (nullptr);
        console = nullptr;
        env = nullptr;
    }
    // One locked frame from a layout record of its type at (20, 20) with its default size.
    template <typename Frame>
    Frame& place (int type, int width = 0, int height = 0)
    {
        // Type 17 gives one record with "type": 17 at (20, 20), with width and height 0 standing
        // for the default size. Loading a state replaces the layout, so a reference from an
        // earlier call must not be used after a second one; the preset test goes on with its new
        // keypad for that reason.
        console->view().loadState (parse ("{\"guiplugins\": [{\"id\": \"Test01\", \"type\": " + juce::String (type)
                                          + ", \"action\": \"layout\", \"x\": 20, \"y\": 20, \"width\": " + juce::String (width)
                                          + ", \"height\": " + juce::String (height) + "}]}"));
        pump();
        auto* f = console->frameOf<Frame>();
        EXPECT_NE (f, nullptr);
        EXPECT_TRUE (f->isLocked());
        return *f;
    }
    // Builds a new list from the log at each call. The tests index it from the start of the test,
    // so an entry's position counts the earlier messages of that origin too, and a list kept in a
    // variable does not grow with later messages.
    juce::StringArray params (const char* origin) { return console->paramsOf (origin); }

    // Declared before the console so that even without TearDown the members would be destroyed in
    // the right order: mouse, console, environment.
    std::unique_ptr<Environment> env;
    std::unique_ptr<Console> console;
    Mouse mouse;
};

// A line of the buttons' states: name, then "h" for hidden, "+" on, "x" disabled.
juce::String statesOf (std::initializer_list<juce::Button*> buttons)
{
    // The marks follow the name in the fixed order h, +, x. A hidden pause button reads "pauseh",
    // and one that is lit and disabled at once reads "Med+x". The component name is used, not the
    // button's text, so picture buttons can be listed too.
    juce::StringArray s;
    for (auto* b : buttons)
        s.add (b->getName() + (b->isVisible() ? "" : "h") + (b->getToggleState() ? "+" : "") + (b->isEnabled() ? "" : "x"));
    return s.joinIntoString (" ");
}
}

//==============================================================================
TEST_F (Controls, PlaybackPressesSendTransportCommandsAndItsButtonsFollowTheTiles)
{
    auto& p = place<PlaybackPluginComponent> (17).getPlayback();
    // Evaluated anew at each call, so it can serve as the condition of a wait. The capture button
    // is not in the line; the capture test checks its toggle state by itself.
    const auto buttons = [&] {
        return statesOf ({ &p.liveButton, &p.rewindButton, &p.frameRewindButton, &p.playButton, &p.pauseButton, &p.fastForwardButton,
                           &p.frameAdvanceButton });
    };
    // withX (0) takes the horizontal position out of the comparison, leaving y 15 and the size 26
    // by 25. The positions of two buttons follow below: 88 + 26 = 114, so frame advance starts
    // where pause ends.
    for (auto* b : { &p.liveButton, &p.captureButton, &p.rewindButton, &p.playButton, &p.fastForwardButton })
        EXPECT_EQ (b->getBounds().withX (0), juce::Rectangle<int> (0, 15, 26, 25));
    EXPECT_EQ (p.pauseButton.getX(), 88);
    EXPECT_EQ (p.frameAdvanceButton.getX(), 114);
    EXPECT_EQ (buttons(), "live+ rwnd frwdh playh pause ffwdx fadvh") << "live video at the start";

    // Five clicks, four messages. Rewind leaves the state line as it was, since the winds light up
    // from the tiles' reports and not from the press; Pause and Play swap at the press itself.
    mouse.click (p.liveButton);
    mouse.click (p.rewindButton);
    mouse.click (p.fastForwardButton);   // disabled while live: nothing
    mouse.click (p.pauseButton);
    EXPECT_EQ (buttons(), "live+ rwnd frwdh play pauseh ffwdx fadvh") << "Pause gives way to Play at once";
    mouse.click (p.playButton);
    EXPECT_EQ (buttons(), "live+ rwnd frwdh playh pause ffwdx fadvh");
    // Messages reach the log through the message loop, so the count is waited for before the texts
    // are read. Comparing the whole sequence also covers the disabled button: a message from it
    // would stand between "Rwnd" and "Pause".
    ASSERT_TRUE (console->waitForParams ("PlaybackComponent", 4));
    EXPECT_EQ (params ("PlaybackComponent").joinIntoString ("\n"), R"({"type": 0, "action": "Live"}
{"type": 0, "action": "Rwnd"}
{"type": 0, "action": "Pause"}
{"type": 0, "action": "Play"})");
    EXPECT_EQ (console->sentBy ("PlaybackComponent")[0]["action"], juce::var ("change"));

    // The tiles report their state, as a name or, from a decoder, as a number.
    const struct
    {
        // The rows run in this order on one control, and each starts from the state the row before
        // left. Case matters: "Play" is not "PLAY" and is expected to light rewind, as the text
        // "-1" does. The number 7 from a decoder counts as paused. A status without a state means
        // live, and the last row, carrying the control's own origin, expects that same live line.
        const char* status;
        const char* buttons;
    } cases[] = {
        { R"({"type": "Status", "origin": "StreamVideo", "state": "PAUSE"})", "live rwndh frwd+ play pauseh ffwdh fadv+" },
        { R"({"type": "Status", "origin": "StreamVideo", "state": "PLAY"})", "live rwnd frwdh playh pause+ ffwd fadvh" },
        { R"({"type": "Status", "origin": "StreamVideo", "state": "FFWD"})", "live rwnd frwdh play pauseh ffwd+ fadvh" },
        { R"({"type": "Status", "origin": "StreamVideo", "state": "Play"})", "live rwnd+ frwdh play pauseh ffwd fadvh" },
        { R"({"type": "Status", "origin": "DecoderViewComponent", "state": 7})", "live rwndh frwd+ play pauseh ffwdh fadv+" },
        { R"({"type": "Status", "origin": "StreamVideo", "state": "-1"})", "live rwnd+ frwdh play pauseh ffwd fadvh" },
        { R"({"type": "Status", "origin": "StreamVideo"})", "live+ rwnd frwdh playh pause ffwdx fadvh" },
        { R"({"type": "Status", "origin": "PlaybackComponent", "state": "PAUSE"})", "live+ rwnd frwdh playh pause ffwdx fadvh" },
    };
    for (const auto& c : cases)
    {
        console->broadcast (c.status);
        // The broadcast is delivered through the message loop, so the line is polled. On failure
        // the message shows the row's status and the state actually reached.
        EXPECT_TRUE (pumpUntil ([&] { return buttons() == c.buttons; }, 10000)) << c.status << "\n" << buttons();
    }

    // Paused: the frame steps replace the winds.
    console->broadcast (R"({"type": "Status", "origin": "StreamVideo", "state": "PAUSE"})");
    // The table ended in live, where the frame buttons are hidden and could not be hit. The two
    // steps bring the count from the 4 messages of the first part to 6, at indices 4 and 5.
    ASSERT_TRUE (pumpUntil ([&] { return p.frameRewindButton.isVisible(); }));
    mouse.click (p.frameRewindButton);
    mouse.click (p.frameAdvanceButton);
    ASSERT_TRUE (console->waitForParams ("PlaybackComponent", 6));
    EXPECT_EQ (params ("PlaybackComponent")[4], R"({"type": 0, "action": "FRwd"})");
    EXPECT_EQ (params ("PlaybackComponent")[5], R"({"type": 0, "action": "FAdv"})");
}

// Follows the exchange between the control and the view: the control sends ScreenCaptureStart with
// the state it was in, the view chooses a file and answers with a ButtonsChange of "start" or
// "reset", and the control then resumes what it had paused. The message counts run on through the
// whole test, from 3 after the first part to 11 at the end.
TEST_F (Controls, PlaybackScreenCaptureWaitsForTheViewAndResumesTheTransport)
{
    auto& p = place<PlaybackPluginComponent> (17).getPlayback();
    juce::StringArray asked;
    // The lambda reads this variable by reference when the view asks. An empty File is the
    // operator's cancel; assigning a path later turns the next question into an accepted one
    // without setting a new handler.
    juce::File answer;
    ViewportComponent::setFileChoice ([&] (const juce::String& title, const juce::String& filter) {
        asked.add (title + " | " + filter);
        return answer;
    });

    // While the tiles play, capture pauses them first; the view asks for a file, the operator
    // cancels, the button goes off and playing resumes.
    console->broadcast (R"({"type": "Status", "origin": "StreamVideo", "state": "PLAY"})");
    // The control decides at the click whether there is something to pause, so the state has to
    // have arrived before the button is pressed.
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "PLAY"; }));
    {
        // Asks the desktop which component lies under the point to be clicked. If a window or a
        // sibling covers the button, the test stops here with that reason and not later with a
        // missing message.
        const auto at = p.captureButton.localPointToGlobal (p.captureButton.getLocalBounds().getCentre());
        auto* hit = juce::Desktop::getInstance().findComponentAt (at);
        ASSERT_EQ (hit, &p.captureButton);
    }
    mouse.click (p.captureButton);
    // Checked straight after the click: the transport buttons must show playing, although a Pause
    // went out for the capture.
    EXPECT_TRUE (p.pauseButton.isVisible());
    EXPECT_FALSE (p.playButton.isVisible());
    ASSERT_TRUE (console->waitForParams ("PlaybackComponent", 3)) << params ("PlaybackComponent").joinIntoString ("\n") << console->up.size() << json (console->up.getLast());
    EXPECT_EQ (params ("PlaybackComponent").joinIntoString ("\n"), R"({"type": 0, "action": "Pause"}
{"type": 0, "action": "ScreenCaptureStart", "state": "PLAY"}
{"type": 0, "action": "Play"})");
    // One entry also proves that the view asked once. The text is the title, the separator added
    // by the lambda, and the filter, whose own parts are divided by the same sign.
    EXPECT_EQ (asked.joinIntoString ("\n"), "Choose filename to capture | Media mp4|*.mp4|Media avi|*.avi");
    EXPECT_FALSE (p.captureButton.getToggleState());
    ASSERT_EQ (console->sentBy ("ViewportComponent", "ButtonsChange").size(), 1);
    EXPECT_EQ (console->sentBy ("ViewportComponent", "ButtonsChange")[0]["action"], juce::var ("reset"));

    // Live: only the start goes out; the recording runs, nothing resumes, and a second press stops it.
    answer = juce::File ((env->home / "capture.mp4").string());
    console->broadcast (R"({"type": "ButtonsChange", "origin": "StreamVideo", "action": "reset"})");
    // The reset of the tiles is what takes the control back to "LIVE". Clicking before it arrived
    // would still find "PLAY" and send a Pause first.
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "LIVE"; }));
    mouse.click (p.captureButton);
    // The first ButtonsChange was the cancelled capture's "reset"; the second is the answer to
    // this start.
    ASSERT_TRUE (pumpUntil ([&] { return console->sentBy ("ViewportComponent", "ButtonsChange").size() == 2; }));
    // Leaves time for a resume that should not come. Were one sent, it would take index 4, where
    // the stop is expected below.
    pump (50);
    EXPECT_EQ (console->sentBy ("ViewportComponent", "ButtonsChange")[1]["action"], juce::var ("start"));
    EXPECT_TRUE (p.captureButton.getToggleState());
    mouse.click (p.captureButton);
    ASSERT_TRUE (console->waitForParams ("PlaybackComponent", 5));
    EXPECT_EQ (params ("PlaybackComponent")[3], R"({"type": 0, "action": "ScreenCaptureStart", "state": "LIVE"})");
    EXPECT_EQ (params ("PlaybackComponent")[4], R"({"type": 0, "action": "ScreenCaptureStop"})");

    // Capture while rewinding at 8x: paused first, and the view's "start" resumes the rewind at
    // 8x, although the pause came back as the tiles' state meanwhile.
    console->broadcast (R"({"type": "Status", "origin": "StreamVideo", "state": "RWND", "speed": 8})");
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "RWND"; }));
    // Plays the part of the tiles: as soon as the Pause climbs, their state comes back as paused
    // at speed 1. A control that resumed from its latest state would lose both the rewind and the
    // 8x. The hook returns false and the Pause itself still appears in the log, at index 5.
    console->interceptUp = [&] (const juce::var& m) {
        if (m["param"]["action"].toString() == "Pause")
            console->broadcast (R"({"type": "Status", "origin": "StreamVideo", "state": "PAUSE", "speed": 1})");
        return false;
    };
    mouse.click (p.captureButton);
    ASSERT_TRUE (console->waitForParams ("PlaybackComponent", 8));
    // Taken out again so that from here the control hears no tile state but the ones broadcast by
    // the test.
    console->interceptUp = nullptr;
    EXPECT_EQ (params ("PlaybackComponent")[5], R"({"type": 0, "action": "Pause"})");
    EXPECT_EQ (params ("PlaybackComponent")[6], R"({"type": 0, "action": "ScreenCaptureStart", "state": "RWND"})");
    // The speed goes with the resumed wind; the resumed "Play" earlier in this test carried none.
    EXPECT_EQ (params ("PlaybackComponent")[7], R"({"type": 0, "action": "Rwnd", "speed": 8})");
    EXPECT_TRUE (p.captureButton.getToggleState());

    // Another control's capture answer changes nothing; a return to live leaves capture as it is.
    console->broadcast (R"({"type": "ButtonsChange", "origin": "PlaylistSaveComponent", "action": "reset", "button": "playlistcapture"})");
    // Both messages have the action "reset" but differ in origin. This one puts the transport back
    // to live, and the capture button still has to stay lit, because the recording goes on until
    // it is pressed again.
    console->broadcast (R"({"type": "ButtonsChange", "origin": "StreamVideo", "action": "reset"})");
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "LIVE"; }));
    EXPECT_TRUE (p.captureButton.getToggleState());
    EXPECT_TRUE (p.liveButton.getToggleState());
    mouse.click (p.captureButton);
    ASSERT_TRUE (console->waitForParams ("PlaybackComponent", 9));
    EXPECT_EQ (params ("PlaybackComponent")[8], R"({"type": 0, "action": "ScreenCaptureStop"})");
    // The recording ends some time after the stop was sent. The next capture waits for it, so that
    // its start meets an idle renderer.
    ASSERT_TRUE (pumpUntil ([&] { return ! console->view().getRenderer().isCaptureActive(); }, 10000));

    // Capture while paused: nothing to pause and nothing to resume; the tiles stay paused.
    console->broadcast (R"({"type": "Status", "origin": "StreamVideo", "state": "PAUSE"})");
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "PAUSE"; }));
    // Counted here and not written as a fixed number, because what matters is that one more answer
    // follows the press.
    const int before = console->sentBy ("ViewportComponent", "ButtonsChange").size();
    mouse.click (p.captureButton);
    ASSERT_TRUE (pumpUntil ([&] { return console->sentBy ("ViewportComponent", "ButtonsChange").size() > before; }));
    pump (50);
    // Nine messages before and one now: a Pause before the start or a resume after it would make
    // this 11.
    EXPECT_EQ (params ("PlaybackComponent").size(), 10);
    EXPECT_EQ (params ("PlaybackComponent")[9], R"({"type": 0, "action": "ScreenCaptureStart", "state": "PAUSE"})");
    mouse.click (p.captureButton);
    ASSERT_TRUE (console->waitForParams ("PlaybackComponent", 11));
    EXPECT_EQ (params ("PlaybackComponent")[10], R"({"type": 0, "action": "ScreenCaptureStop"})");
    // Waits for the file to be finished before TearDown destroys the console that is recording.
    ASSERT_TRUE (pumpUntil ([&] { return ! console->view().getRenderer().isCaptureActive(); }, 10000));
}

//==============================================================================
TEST_F (Controls, PtzDirectionsMoveWhileHeldAndStopWhenLetGoAnywhere)
{
    // The number given to button() is also the code it sends. The directions surround the centre,
    // 0, in a grid of 20 by 24 cells: 8 is top left at (10, 15) and 4 bottom right at (50, 63),
    // two cells further each way. The slider beside them is three rows high, 3 * 24 = 72.
    auto& ptz = place<PtzPluginComponent> (22).getPtz();
    EXPECT_EQ (ptz.button (8).getBounds(), juce::Rectangle<int> (10, 15, 20, 24));
    EXPECT_EQ (ptz.button (4).getBounds(), juce::Rectangle<int> (50, 63, 20, 24));
    EXPECT_EQ (ptz.speedSlider.getBounds(), juce::Rectangle<int> (75, 15, 20, 72));
    EXPECT_FALSE (ptz.touchPad.isVisible());

    // Each direction: its code at the press, 0 at the release; codes run clockwise from north.
    int sent = 0;
    // Every code adds two messages, so sent is odd after a press and even after a release. For
    // code 3 the press is message 5 and the release message 6, read back as texts[4] and texts[5].
    for (int code = 1; code <= 8; ++code)
    {
        auto& b = ptz.button (code);
        // Press and release are waited for separately. That proves the movement starts at the
        // press itself and not with the finished click.
        mouse.down (b, b.getLocalBounds().getCentre());
        ASSERT_TRUE (console->waitForParams ("PtzComponent", ++sent)) << code;
        EXPECT_TRUE (b.isDown());
        mouse.up (b, b.getLocalBounds().getCentre());
        ASSERT_TRUE (console->waitForParams ("PtzComponent", ++sent)) << code;
        const auto texts = params ("PtzComponent");
        EXPECT_EQ (texts[sent - 2], "{\"type\": 3, \"group\": \"movement\", \"speed\": 7, \"action\": " + juce::String (code) + "}");
        EXPECT_EQ (texts[sent - 1], R"({"type": 3, "group": "movement", "speed": 7, "action": 0})");
    }
    EXPECT_EQ (console->sentBy ("PtzComponent")[0]["action"], juce::var ("change"));

    // Held, dragged off the frame and back and off again: still down, nothing more until the
    // release far away; a speed set meanwhile goes with the stop and the next press.
    auto& north = ptz.button (1);
    // Positions are relative to the button, 20 by 24 in size, so (300, 200) and (-60, 150) lie
    // outside it and (5, 5) inside.
    mouse.down (north, { 5, 5 });
    ASSERT_TRUE (console->waitForParams ("PtzComponent", ++sent));
    mouse.move (north, { 300, 200 });
    mouse.move (north, { 5, 5 });
    mouse.move (north, { -60, 150 });
    // Changing the speed while a direction is held must not send anything by itself; the count
    // below stays at the press. The new value 15 in place of 7 shows up first in the stop.
    ptz.speedSlider.setValue (15.0);
    pump (50);
    EXPECT_TRUE (north.isDown()) << "a held direction stays down off the button";
    EXPECT_EQ (console->sentBy ("PtzComponent").size(), sent) << "no repeats while held";
    mouse.up (north, { -60, 150 });
    ASSERT_TRUE (console->waitForParams ("PtzComponent", ++sent));
    EXPECT_EQ (params ("PtzComponent")[sent - 1], R"({"type": 3, "group": "movement", "speed": 15, "action": 0})");
    mouse.click (ptz.button (3));
    // A click is a press and a release, hence two more messages. The press is at index sent, since
    // sent is raised only afterwards.
    ASSERT_TRUE (console->waitForParams ("PtzComponent", sent + 2));
    EXPECT_EQ (params ("PtzComponent")[sent], R"({"type": 3, "group": "movement", "speed": 15, "action": 3})");
    sent += 2;

    // The centre sends nothing: the next message is the one of the following press.
    mouse.click (ptz.button (0));
    // If the centre had sent anything, its message would stand at index sent, where the press of 5
    // is expected.
    mouse.click (ptz.button (5));
    ASSERT_TRUE (console->waitForParams ("PtzComponent", sent + 2));
    EXPECT_EQ (params ("PtzComponent")[sent], R"({"type": 3, "group": "movement", "speed": 15, "action": 5})");
}

TEST_F (Controls, AHeldDirectionStopsWhenItsFrameClosesOrItsPanelHides)
{
    auto& frame = place<PtzPluginComponent> (22);
    auto& east = frame.getPtz().button (3);
    mouse.down (east, east.getLocalBounds().getCentre());
    ASSERT_TRUE (console->waitForParams ("PtzComponent", 1));
    // The layout is replaced while the button is held: the frame goes, and the stop with it.
    console->view().loadState (parse ("{}"));
    // Removes the replaced frame now, so that its end falls between the press and the wait for the
    // stop. The references frame and east are not to be used from here on.
    console->view().purgeRemoved();
    ASSERT_TRUE (console->waitForParams ("PtzComponent", 2));
    EXPECT_EQ (params ("PtzComponent")[1], R"({"type": 3, "group": "movement", "speed": 7, "action": 0})");
    // The X server still counts the mouse button as held, though the component it was pressed on
    // is gone. It is let go over the view, so the next press starts from a released button.
    mouse.up (console->view(), { 10, 10 });

    // A docked pad whose panel is hidden mid-press stops once, and not again at the release.
    struct Panelled : ControlPanelComponent::Listener
    {
        // The docked pad reports to this listener directly, without the console's router in
        // between. That is why the counts below are checked right after the mouse call, without
        // waiting.
        juce::StringArray params;
        void panelComponentMessage (const juce::var& m) override { params.add (json (m["param"])); }
    } listener;
    // Kept in a unique_ptr because the test ends by destroying the panel while a direction is
    // held. The listener is declared first and outlives it, so it can still take the last stop.
    auto panel = std::make_unique<PtzPanelComponent>();
    panel->addListener (&listener);
    EXPECT_EQ (panel->getBounds().getWidth(), 100);
    EXPECT_EQ (panel->getBounds().getHeight(), 96);
    juce::DocumentWindow window ("Docked", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    // The window does not own the panel, so it has to let go of it before the panel is deleted.
    window.setContentNonOwned (panel.get(), true);
    // The console's window starts at x 40 and is 800 wide, ending near 840. At 900 the two do not
    // cover each other, and the pointer reaches the right one.
    window.setTopLeftPosition (900, 40);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return panel->isShowing(); }));
    // Hidden with its panel, the held button still hears the release, wherever it comes.
    auto& south = panel->getPtz().button (5);
    mouse.down (south, south.getLocalBounds().getCentre());
    ASSERT_EQ (listener.params.size(), 1);
    EXPECT_EQ (listener.params[0], R"({"type": 3, "group": "movement", "speed": 7, "action": 5})");
    panel->setVisible (false);
    // The point lies far outside the 100 by 96 panel. Two entries afterwards, the press and one
    // stop, mean that the hiding and the release together sent a single stop.
    mouse.up (window, { 300, 300 });
    ASSERT_EQ (listener.params.size(), 2);
    EXPECT_EQ (listener.params[1], R"({"type": 3, "group": "movement", "speed": 7, "action": 0})");
    panel->setVisible (true);
    // A button hidden or disabled itself mid-press stops at once, and not again at the release.
    for (auto* b : { &panel->getPtz().button (6), &panel->getPtz().button (2) })
    {
        // The first round goes from 2 messages to 4 and the second from 4 to 6, so the press of
        // the last part is the 7th.
        const int before = listener.params.size();
        mouse.down (*b, b->getLocalBounds().getCentre());
        ASSERT_EQ (listener.params.size(), before + 1);
        // Button 6 is hidden and button 2 disabled, the two ways a button can become unusable
        // under a held pointer.
        if (b == &panel->getPtz().button (6))
            b->setVisible (false);
        else
            b->setEnabled (false);
        // Read before the release: the stop has to come from the change itself.
        ASSERT_EQ (listener.params.size(), before + 2);
        EXPECT_TRUE (listener.params[before + 1].endsWith ("\"action\": 0}"));
        mouse.up (*b, { 2, 2 });
        pump (30);
        EXPECT_EQ (listener.params.size(), before + 2);
        // Both properties are restored whichever was changed, which leaves the pad complete for
        // the next round.
        b->setVisible (true);
        b->setEnabled (true);
    }
    // Closing the panel mid-press stops the camera too.
    south.setVisible (true);
    auto& west = panel->getPtz().button (7);
    mouse.down (west, west.getLocalBounds().getCentre());
    ASSERT_EQ (listener.params.size(), 7);
    // The window gives up the panel first, then the panel is destroyed with its button still held.
    // The stop is sent on the way out and is the 8th message.
    window.clearContentComponent();
    panel = nullptr;
    ASSERT_EQ (listener.params.size(), 8);
    EXPECT_EQ (listener.params[7], R"({"type": 3, "group": "movement", "speed": 7, "action": 0})");
    mouse.up (window, { 5, 5 });
}

//==============================================================================
TEST_F (Controls, AuxButtonsHoldToggleOrFireOnce)
{
    auto& aux = place<AuxPtzPluginComponent> (23).getAux();
    const struct
    {
        // The twelve buttons fill three columns 23 wide from x 10 and four rows 18 high from y 15.
        // Column 3 of row 4 is therefore at 10 + 2 * 23 = 56 and 15 + 3 * 18 = 69.
        const char* name;
        juce::Rectangle<int> bounds;
    } places[] = { { "zin", { 10, 15, 23, 18 } },   { "near", { 33, 15, 23, 18 } },  { "irisopen", { 56, 15, 23, 18 } },
                   { "zout", { 10, 33, 23, 18 } },  { "far", { 33, 33, 23, 18 } },   { "irisclose", { 56, 33, 23, 18 } },
                   { "wash", { 10, 51, 23, 18 } },  { "wipe", { 33, 51, 23, 18 } },  { "patrol", { 56, 51, 23, 18 } },
                   { "lamps", { 10, 69, 23, 18 } }, { "aux", { 33, 69, 23, 18 } },   { "apan", { 56, 69, 23, 18 } } };
    for (const auto& pl : places)
    {
        // A missing button ends the test here, so the loops below, which use the same twelve
        // names, can dereference the pointer without asking again.
        ASSERT_NE (aux.button (pl.name), nullptr) << pl.name;
        EXPECT_EQ (aux.button (pl.name)->getBounds(), pl.bounds) << pl.name;
    }

    const struct
    {
        // The name of a button and the action it sends differ, and not always as one would expect:
        // "near" sends focusOut and "far" sends focusIn.
        const char* name;
        const char* action;
        std::vector<bool> states;   // what the press (holds) or the click sends
    } cases[] = {
        { "zin", "zoomIn", { false, true } },     { "zout", "zoomOut", { false, true } },   { "near", "focusOut", { false, true } },
        { "far", "focusIn", { false, true } },    { "irisopen", "irisOpen", { false, true } }, { "irisclose", "irisClose", { false, true } },
        { "wash", "washer", { false, true } },    { "wipe", "wiper", { false } },           { "lamps", "lamp", { false } },
        { "apan", "autoPan", { true } },          { "patrol", "patrol", { true } },         { "aux", "aux", { true } },
    };
    int sent = 0;
    for (const auto& c : cases)
    {
        auto& b = *aux.button (c.name);
        mouse.down (b, { 4, 4 });
        pump (10);
        // The length of the list tells the kinds apart. A hold has two entries, false at the press
        // and true at the release; the others have one, sent when the click is complete.
        const bool hold = c.states.size() == 2;
        // Read after a short pump and without a wait for more, since for the single commands the
        // point is that nothing has come yet.
        EXPECT_EQ (console->sentBy ("AuxPtzComponent").size(), sent + (hold ? 1 : 0)) << c.name << ": only holds report the press";
        mouse.up (b, { 4, 4 });
        sent += (int) c.states.size();
        ASSERT_TRUE (console->waitForParams ("AuxPtzComponent", sent)) << c.name;
        const auto texts = params ("AuxPtzComponent");
        // Looks at the last messages in the log. After the seven holds sent is 14; "wipe" raises
        // it to 15 and its one text is at 15 - 1 + 0 = 14.
        for (size_t i = 0; i < c.states.size(); ++i)
            EXPECT_EQ (texts[sent - (int) c.states.size() + (int) i],
                       "{\"type\": 3, \"group\": \"aux\", \"action\": \"" + juce::String (c.action) + "\", \"state\": "
                           + (c.states[i] ? "true" : "false") + "}")
                << c.name;
    }
    // The toggles turn off on the second click; a hold's release counts wherever it happens; a
    // single command dragged off before the release is no click.
    auto& wipe = *aux.button ("wipe");
    // Still lit from its one click in the table. The second click puts it out and sends state
    // true, the opposite of the first.
    EXPECT_TRUE (wipe.getToggleState());
    mouse.click (wipe);
    EXPECT_FALSE (wipe.getToggleState());
    mouse.down (*aux.button ("zout"), { 4, 4 });
    mouse.move (*aux.button ("zout"), { 200, -40 });
    mouse.up (*aux.button ("zout"), { 200, -40 });
    mouse.down (*aux.button ("patrol"), { 4, 4 });
    mouse.move (*aux.button ("patrol"), { 200, -40 });
    mouse.up (*aux.button ("patrol"), { 200, -40 });
    // This click comes after the dragged patrol press, so its message marks the place where a
    // patrol message would have been. Four new messages are expected: the wiper, the two of
    // zoomOut, and this one.
    mouse.click (*aux.button ("apan"));
    ASSERT_TRUE (console->waitForParams ("AuxPtzComponent", sent + 4));
    const auto texts = params ("AuxPtzComponent");
    EXPECT_EQ (texts[sent], R"({"type": 3, "group": "aux", "action": "wiper", "state": true})");
    EXPECT_EQ (texts[sent + 1], R"({"type": 3, "group": "aux", "action": "zoomOut", "state": false})");
    EXPECT_EQ (texts[sent + 2], R"({"type": 3, "group": "aux", "action": "zoomOut", "state": true})");
    EXPECT_EQ (texts[sent + 3], R"({"type": 3, "group": "aux", "action": "autoPan", "state": true})");
}

//==============================================================================
TEST_F (Controls, PresetKeysSendTheEntryASecondAfterTheLastKey)
{
    LogLines log;
    auto& keys = place<PresetPluginComponent> (21).getPresets();
    // The keys use the cells of a grid 23 by 18: 1 is top left, 7 two rows lower at 15 + 2 * 18 =
    // 51, and Store, 0 and the hash share the last row at 69.
    EXPECT_EQ (keys.digitKey (1).getBounds(), juce::Rectangle<int> (10, 15, 23, 18));
    EXPECT_EQ (keys.digitKey (7).getBounds(), juce::Rectangle<int> (10, 51, 23, 18));
    EXPECT_EQ (keys.storeKey.getBounds(), juce::Rectangle<int> (10, 69, 23, 18));
    EXPECT_EQ (keys.digitKey (0).getBounds(), juce::Rectangle<int> (33, 69, 23, 18));
    EXPECT_EQ (keys.hashKey.getBounds(), juce::Rectangle<int> (56, 69, 23, 18));

    juce::StringArray shown;
    juce::uint32 lastKey = 0;
    for (int d : { 1, 2, 3, 4 })
    {
        // Read before the click: the second runs from the key's click, and a busy machine can
        // take hundreds of milliseconds to hand the click back after it took effect.
        lastKey = juce::Time::getMillisecondCounter();
        mouse.click (keys.digitKey (d));
        shown.add (keys.displayGroup.getText());
    }
    // The entry keeps the last three digits. The fourth key pushes the 1 out, so 1234 is sent as
    // "234".
    EXPECT_EQ (shown.joinIntoString (","), "1,12,123,234");
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 1, 10000));
    // The unsigned difference stays right even if the millisecond counter wraps. The limit is a
    // little under the full second to allow for timer granularity, while a wait counted from an
    // earlier key or cut short would still show.
    EXPECT_GE (juce::Time::getMillisecondCounter() - lastKey, 950u);
    EXPECT_EQ (params ("PresetComponent")[0], R"({"type": 3, "group": "presets", "preset": "234", "action": "goto"})");
    EXPECT_EQ (keys.displayGroup.getText(), "Presets");

    // A Store left without digits ends with the wait and sends nothing.
    mouse.click (keys.storeKey);
    EXPECT_EQ (keys.displayGroup.getText(), "Store");
    // The caption is the visible end of the wait. The message count after it is still 1, so the
    // empty Store has sent nothing.
    ASSERT_TRUE (pumpUntil ([&] { return keys.displayGroup.getText() == "Presets"; }, 10000));
    EXPECT_FALSE (keys.isEntryPending());
    EXPECT_EQ (console->sentBy ("PresetComponent").size(), 1);

    mouse.click (keys.storeKey);
    mouse.click (keys.digitKey (5));
    EXPECT_EQ (keys.displayGroup.getText(), "Store 5");
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 2, 10000));
    EXPECT_EQ (params ("PresetComponent")[1], R"({"type": 3, "group": "presets", "preset": "5", "action": "store"})");

    // A hash command the device cannot carry out is refused where the operator sees it.
    mouse.click (keys.hashKey);
    mouse.click (keys.digitKey (9));
    // The refusal appears in the display once the wait is over, not at the key. The next hash
    // command is message 3, which shows that the refused one was not sent.
    ASSERT_TRUE (pumpUntil ([&] { return keys.displayGroup.getText() == "Hash 0-4"; }, 10000));
    EXPECT_EQ (log.count ("Hash command 9 is out of range (0 to 4), nothing sent"), 1);
    mouse.click (keys.hashKey);
    mouse.click (keys.digitKey (2));
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 3, 10000));
    EXPECT_EQ (params ("PresetComponent")[2], R"({"type": 3, "group": "hashcmd", "preset": "2", "action": ""})");

    // A keypad closed before its wait ran out sends nothing; its successor's entry is the next message.
    mouse.click (keys.digitKey (7));
    // Placing a second keypad replaces the layout while the 7 is still waiting. The old keypad is
    // then purged, and from here the name keys refers to a removed component.
    auto& next = place<PresetPluginComponent> (21).getPresets();
    console->view().purgeRemoved();
    mouse.click (next.digitKey (8));
    ASSERT_TRUE (console->waitForParams ("PresetComponent", 4, 10000));
    // Time for a late message from the old keypad. Either order of a stray 7 would be found:
    // before the 8 it takes index 3, after it the count becomes 5.
    pump (50);
    ASSERT_EQ (console->sentBy ("PresetComponent").size(), 4);
    EXPECT_EQ (params ("PresetComponent")[3], R"({"type": 3, "group": "presets", "preset": "8", "action": "goto"})");
}

//==============================================================================
TEST_F (Controls, GotoShowsThePictureTimeAndSendsTheChosenOne)
{
    LogLines log;
    auto& g = place<GotoPluginComponent> (18).getGoto();
    EXPECT_FALSE (g.timeGroup.isVisible());
    // The two areas overlap: the time reaches from 0 to 88 and the date starts at 76. The search
    // for drawn pixels below stops at x 76 for that reason, so that the date's ink is not counted
    // as the time's.
    EXPECT_EQ (g.timeArea(), juce::Rectangle<int> (0, 5, 88, 43));
    EXPECT_EQ (g.dateArea(), juce::Rectangle<int> (76, 5, 76, 43));
    // Groups and buttons stand edge to edge: 5 + 84 = 89, 89 + 60 = 149, 149 + 42 = 191.
    EXPECT_EQ (g.timeGroup.getBounds(), juce::Rectangle<int> (5, 15, 84, 25));
    EXPECT_EQ (g.dateGroup.getBounds(), juce::Rectangle<int> (89, 15, 60, 25));
    EXPECT_EQ (g.gotoButton.getBounds(), juce::Rectangle<int> (149, 15, 42, 25));
    EXPECT_EQ (g.timeLockButton.getBounds(), juce::Rectangle<int> (191, 15, 25, 25));
    EXPECT_TRUE (g.timeLockButton.getTooltip().startsWith ("Time Lock")) << "a picture button says what it is";
    EXPECT_EQ (g.dateGroup.getText(), getDateOrder());
    EXPECT_EQ (g.getTimeText(), "00:00:00");

    console->broadcast (R"({"type": "Status", "origin": "StreamVideo", "timeline": 86400, "offset": 3600})");
    // The shown time is timeline plus offset, 86400 + 3600 = 90000 seconds: one day and one hour
    // after the start of 1970, hence 01:00:00 on the second of January.
    ASSERT_TRUE (pumpUntil ([&] { return g.getShownTime() == 90000; }));
    EXPECT_EQ (g.getTimeText(), "01:00:00");
    EXPECT_EQ (g.getDateText(), getDateOrder() == "dd-mm-yyyy" ? "02-01-1970" : "01-02-1970");
    // The time is drawn where its area is.
    const auto picture = g.createComponentSnapshot (g.getLocalBounds(), false);
    // Colours are compared with their alpha set to full, so the red, green and blue parts decide.
    // Half-tinted pixels at the edges of the digits do not match and are not counted; more than 20
    // full ones are enough to tell text from an empty area.
    const auto ink = g.findColour (juce::Label::textColourId);
    int inked = 0;
    for (int y = 5; y < 48; ++y)
        for (int x = 0; x < 76; ++x)
            inked += picture.getPixelAt (x, y).withAlpha (1.0f) == ink.withAlpha (1.0f) ? 1 : 0;
    EXPECT_GT (inked, 20);

    // "Goto" opens the calendar at the shown time; "Ok" sends it with the time lock, which is on.
    const auto openCalendar = [&] {
        // The dialog opens some time after the click, so its window is looked for until it
        // appears. A missing dialog or one with other content comes back as null, which the
        // callers check with ASSERT_NE; the lambda returns a value and cannot use ASSERT itself.
        mouse.click (g.gotoButton);
        juce::DialogWindow* w = nullptr;
        EXPECT_TRUE (pumpUntil ([&] { return (w = dialogTitled ("Select Time & Date")) != nullptr; }));
        return w != nullptr ? dynamic_cast<CalendarComponent*> (w->getContentComponent()) : nullptr;
    };
    auto* calendar = openCalendar();
    ASSERT_NE (calendar, nullptr);
    EXPECT_EQ (calendar->getTime(), 90000);
    mouse.click (calendar->okButton);
    ASSERT_TRUE (console->waitForParams ("GotoControlComponent", 1));
    EXPECT_EQ (params ("GotoControlComponent")[0], R"({"type": 1, "localtime": "90000", "timelock": true})");
    EXPECT_EQ (log.count ("Goto 90000"), 1);

    // "Cancel" sends nothing; the lock's toggle goes out at once, and later gotos carry it.
    calendar = openCalendar();
    ASSERT_NE (calendar, nullptr);
    mouse.click (calendar->cancelButton);
    // The cancelled dialog must be gone before the next one is opened. Otherwise the search by
    // title could return the old window.
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Select Time & Date") == nullptr; }));
    mouse.click (g.timeLockButton);
    EXPECT_FALSE (g.timeLockButton.getToggleState());
    calendar = openCalendar();
    ASSERT_NE (calendar, nullptr);
    mouse.click (calendar->okButton);
    // Three messages in all: the first goto, the lock's change, and this goto. One from the
    // cancelled calendar would shift the two read below.
    ASSERT_TRUE (console->waitForParams ("GotoControlComponent", 3));
    EXPECT_EQ (console->sentBy ("GotoControlComponent")[1]["action"], juce::var ("statechange"));
    EXPECT_EQ (params ("GotoControlComponent")[1], R"({"type": 1, "timelock": false})");
    EXPECT_EQ (params ("GotoControlComponent")[2], R"({"type": 1, "localtime": "90000", "timelock": false})");
}

TEST_F (Controls, AGotoTimeNoRecordingCanHoldIsRefusedWithAMessage)
{
    juce::StringArray notices;
    // Collects the refusals in the test in place of showing them. It refers to a local list, and
    // TearDown removes it.
    GotoComponent::setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });
    auto& g = place<GotoPluginComponent> (18).getGoto();
    const int now = (int) (juce::Time::currentTimeMillis() / 1000);
    // The limit is the present time, so the picture's time is worked out from the clock and not
    // written as a constant: two hours back, without an offset.
    console->broadcast ("{\"type\": \"Status\", \"origin\": \"StreamVideo\", \"timeline\": " + juce::String (now - 7200)
                        + ", \"offset\": 0}");
    ASSERT_TRUE (pumpUntil ([&] { return g.getShownTime() == now - 7200; }));

    // Two months on from a picture two hours old lies in the future of the device.
    mouse.click (g.gotoButton);
    juce::DialogWindow* w = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (w = dialogTitled ("Select Time & Date")) != nullptr; }));
    auto* calendar = dynamic_cast<CalendarComponent*> (w->getContentComponent());
    mouse.click (calendar->nextMonthButton);
    mouse.click (calendar->nextMonthButton);
    mouse.click (calendar->okButton);
    // The notice is waited for first. Once it is there the decision has been made, and the empty
    // log below means the time was refused and not merely still on its way.
    ASSERT_TRUE (pumpUntil ([&] { return notices.size() == 1; }));
    EXPECT_TRUE (notices[0].startsWith ("Nothing is recorded yet at ")) << notices[0];
    EXPECT_TRUE (console->sentBy ("GotoControlComponent").isEmpty());

    // A time in the past goes out.
    g.sendGotoTime (now - 600);
    ASSERT_TRUE (console->waitForParams ("GotoControlComponent", 1));
    // Called directly, without the calendar, to pass a time before 1970. The refusal comes within
    // the call, so the notices are read without waiting.
    g.sendGotoTime (-3600);
    ASSERT_EQ (notices.size(), 2);
    EXPECT_EQ (notices[1], "Nothing is recorded before 1970");
    EXPECT_EQ (console->sentBy ("GotoControlComponent").size(), 1);
}

//==============================================================================
TEST_F (Controls, ResolutionFollowsTheTileAndItsSiteLimits)
{
    auto& r = place<ResolutionPluginComponent> (16).getResolution();
    // Three buttons of 38 from x 10: 48, then 86, ending at 124.
    EXPECT_EQ (r.hiButton.getBounds(), juce::Rectangle<int> (10, 15, 38, 25));
    EXPECT_EQ (r.medButton.getBounds(), juce::Rectangle<int> (48, 15, 38, 25));
    EXPECT_EQ (r.loButton.getBounds(), juce::Rectangle<int> (86, 15, 38, 25));
    EXPECT_TRUE (r.hiButton.getToggleState());

    mouse.click (r.medButton);
    // Pressing the lit button again is not swallowed; "btnMed" is expected twice in the log.
    mouse.click (r.medButton);
    mouse.click (r.loButton);
    ASSERT_TRUE (console->waitForParams ("ResolutionComponent", 3));
    EXPECT_EQ (params ("ResolutionComponent").joinIntoString ("\n"), R"({"type": 2, "action": "btnMed"}
{"type": 2, "action": "btnMed"}
{"type": 2, "action": "btnLo"})");
    EXPECT_EQ (statesOf ({ &r.hiButton, &r.medButton, &r.loButton }), "Hi Med Lo+");

    const struct
    {
        // The rows build on each other. The unknown name "XL" leaves Med lit from the row before,
        // and a missing resolution leaves Lo lit. A limit of 0 or one not given disables nothing,
        // while limits of 1 disable both Hi and Med in the fifth row. The reset then enables them
        // again without moving the light, and a status with the control's own origin changes
        // nothing.
        const char* status;
        const char* states;
    } cases[] = {
        { R"({"type": "Status", "origin": "StreamVideo", "resolution": "hi", "displayMode": 5, "max_live_multiway_hi": 16, "max_live_multiway_med": 9})", "Hi+ Medx Lo" },
        { R"({"type": "Status", "origin": "StreamVideo", "resolution": "med", "displayMode": 6, "max_live_multiway_hi": 16, "max_live_multiway_med": 9})", "Hix Med+x Lo" },
        { R"({"type": "Status", "origin": "StreamVideo", "resolution": "XL", "displayMode": 3, "max_live_multiway_hi": 16, "max_live_multiway_med": 9})", "Hi Med+ Lo" },
        { R"({"type": "Status", "origin": "StreamVideo", "resolution": "lo", "displayMode": 7, "max_live_multiway_hi": 0})", "Hi Med Lo+" },
        { R"({"type": "Status", "origin": "StreamVideo", "displayMode": 7, "max_live_multiway_hi": 1, "max_live_multiway_med": 1})", "Hix Medx Lo+" },
        { R"({"type": "ButtonsChange", "origin": "StreamVideo", "action": "reset"})", "Hi Med Lo+" },
        { R"({"type": "Status", "origin": "ResolutionComponent", "resolution": "hi", "displayMode": 7, "max_live_multiway_hi": 1})", "Hi Med Lo+" },
    };
    for (const auto& c : cases)
    {
        console->broadcast (c.status);
        EXPECT_TRUE (pumpUntil ([&] { return statesOf ({ &r.hiButton, &r.medButton, &r.loButton }) == c.states; }, 10000))
            << c.status << "\n" << statesOf ({ &r.hiButton, &r.medButton, &r.loButton });
    }
    // Gives replies that should not exist the time to arrive. The count stays at the three presses
    // from the start of the test.
    pump (50);
    EXPECT_EQ (console->sentBy ("ResolutionComponent").size(), 3) << "following the tile sends nothing";
}

//==============================================================================
TEST_F (Controls, AudioChannelsAndTheChallengeFollowTheReportedDevice)
{
    auto& a = place<AudioPluginComponent> (24).getAudio();
    EXPECT_EQ (a.challengeButton.getBounds(), juce::Rectangle<int> (78, 15, 34, 25));
    // One channel at a time: the one pressed last is asked for and the other button goes off,
    // so no lit pair stands for a stream without audio.
    struct Press
    {
        juce::DrawableButton* button;
        bool one, two;
    };
    // The third press lights channel 1 and the fourth, on the same button, puts it out again. The
    // messages are "1", "2", "1" and then "0" for no channel.
    const Press presses[] = { { &a.channel1Button, true, false }, { &a.channel2Button, false, true },
                              { &a.channel1Button, true, false }, { &a.channel1Button, false, false } };
    for (const auto& press : presses)
    {
        mouse.click (*press.button);
        EXPECT_EQ (a.channel1Button.getToggleState(), press.one);
        EXPECT_EQ (a.channel2Button.getToggleState(), press.two);
    }
    // Talk-back before any device reported its address: the start goes out, the console cannot
    // carry it out, and the button goes off again with a message saying why.
    LogLines log;
    mouse.click (a.challengeButton);
    ASSERT_TRUE (console->waitForParams ("AudioComponent", 5));
    EXPECT_EQ (params ("AudioComponent").joinIntoString ("\n"), R"({"type": 4, "action": "1"}
{"type": 4, "action": "2"}
{"type": 4, "action": "1"}
{"type": 4, "action": "0"}
{"type": "challenge", "action": "start", "host": ""})");
    // The text is cut before its first comma, which leaves the first property of the message: the
    // check is that the origin comes first. Index 4 is the talk-back start, after the four channel
    // messages.
    EXPECT_EQ (json (console->sentBy ("AudioComponent")[4]).upToFirstOccurrenceOf (",", false, false), R"({"origin": "AudioComponent")");
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (alert = testsupport::alertTitled ("Talk-back")) != nullptr; }));
    EXPECT_TRUE (alert->getDescription().contains ("no device has reported its address")) << alert->getDescription();
    EXPECT_FALSE (a.challengeButton.getToggleState());
    EXPECT_EQ (log.count ("Talk-back to <> not started"), 1);
    // Closes the box. Left open, it would be found again by its title in the next part, with the
    // text of this refusal.
    ASSERT_TRUE (testsupport::answerAlert ("Talk-back", "Ok"));

    // Nor without a microphone to send from, with the device known.
    struct NoMicrophone : routing::AudioService
    {
        void stopTalkBack() override {}
        bool hasTalkBackSender() override { return false; }
        // Must not be reached: the console asks hasTalkBackSender() and is told there is none, so
        // a call here fails the test.
        void startTalkBack (const routing::TalkBackStart&) override { ADD_FAILURE() << "started without a sender"; }
        void pushAudio (const void*, const void*, int, int) override {}
    } noMicrophone;
    // The console keeps a bare pointer to a local object, so it is exchanged for the next service
    // below and set back to null before the test returns; TearDown destroys the console after
    // these locals are gone.
    console->audioService = &noMicrophone;
    console->broadcast (R"({"type": "Status", "origin": "KavroObject", "action": "change", "host": "10.1.1.8"})");
    // The start takes its address from the control, so the report has to be in before the click;
    // otherwise the refusal would be the one for a missing address again.
    ASSERT_TRUE (pumpUntil ([&] { return a.getHost() == "10.1.1.8"; }));
    mouse.click (a.challengeButton);
    ASSERT_TRUE (pumpUntil ([&] { return (alert = testsupport::alertTitled ("Talk-back")) != nullptr; }));
    EXPECT_TRUE (alert->getDescription().contains ("no microphone")) << alert->getDescription();
    EXPECT_FALSE (a.challengeButton.getToggleState());
    ASSERT_TRUE (testsupport::answerAlert ("Talk-back", "Ok"));

    // A console that can talk back: a live source of another device switches the running
    // talk-back off; its own repeats do nothing, and the state of a tile that is no device
    // source is not followed.
    struct Talking : routing::AudioService
    {
        void stopTalkBack() override {}
        bool hasTalkBackSender() override { return true; }
        void startTalkBack (const routing::TalkBackStart& s) override { started.add (s.host); }
        void pushAudio (const void*, const void*, int, int) override {}
        // Filled by startTalkBack and searched by address, so the test sees that the request got
        // through the console to the service and not just into the log.
        juce::StringArray started;
    } talking;
    console->audioService = &talking;
    mouse.click (a.challengeButton);
    ASSERT_TRUE (pumpUntil ([&] { return talking.started.contains ("10.1.1.8"); }));
    // The start was accepted; this gives a late refusal the time to put the button out before its
    // state is read.
    pump (50);
    EXPECT_TRUE (a.challengeButton.getToggleState());
    int sent = console->sentBy ("AudioComponent").size();
    console->broadcast (R"({"type": "Status", "origin": "KavroObject", "action": "change", "host": "10.1.1.9"})");
    ASSERT_TRUE (console->waitForParams ("AudioComponent", sent + 1));
    // The stop names the newly reported device, not the one the talk-back was started with.
    EXPECT_EQ (params ("AudioComponent")[sent], R"({"type": "challenge", "action": "stop", "host": "10.1.1.9"})");
    EXPECT_FALSE (a.challengeButton.getToggleState());
    console->broadcast (R"({"type": "Status", "origin": "KavroObject", "action": "change", "host": "10.1.1.9"})");
    console->broadcast (R"({"type": "Status", "origin": "StreamVideo", "action": "change", "host": "10.9.9.9"})");
    console->broadcast (R"({"type": "Status", "origin": "DecoderViewComponent", "action": "change", "host": "10.1.1.10"})");
    // The last of the three broadcasts is the one waited for. Once it has been taken over, the two
    // before it have been delivered as well, so an unchanged count covers the repeat, the stream's
    // address and the change of device with talk-back off.
    ASSERT_TRUE (pumpUntil ([&] { return a.getHost() == "10.1.1.10"; }));
    EXPECT_EQ (console->sentBy ("AudioComponent").size(), sent + 1) << "talk-back was off: nothing to stop";
    mouse.click (a.challengeButton);
    ASSERT_TRUE (console->waitForParams ("AudioComponent", sent + 2));
    EXPECT_EQ (params ("AudioComponent")[sent + 1], R"({"type": "challenge", "action": "start", "host": "10.1.1.10"})");
    ASSERT_TRUE (pumpUntil ([&] { return talking.started.contains ("10.1.1.10"); }));
    EXPECT_EQ (testsupport::alertTitled ("Talk-back"), nullptr);
    console->audioService = nullptr;
}

//==============================================================================
TEST_F (Controls, DockedPanelsRelayBothWaysKeepTheirPlaceAndFollowTheScheme)
{
    registerDockedControlPanels();
    int scheme = 0;
    // Read through a reference to the local variable, so the test can change the scheme later by
    // assignment. The source is static and is cleared at the end, before the variable goes.
    ControlsPanelComponent::setSchemeSource ([&] { return scheme; });
    struct Up : ControlsPanelComponent::Listener
    {
        juce::Array<juce::var> messages;
        // A var holding an object shares it when copied. The clone keeps the message as it was on
        // arrival.
        void controlsPanelMessage (const juce::var& m) override { messages.add (m.clone()); }
    } up;
    auto controlsPanel = std::make_unique<ControlsPanelComponent>();
    controlsPanel->addListener (&up);
    controlsPanel->setSize (1100, 200);
    juce::DocumentWindow window ("Controls panel", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (controlsPanel.get(), true);
    // Below the console's window, which starts at y 40 and is 600 high, so neither window takes
    // the other's clicks.
    window.setTopLeftPosition (20, 700);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return controlsPanel->isShowing(); }));

    const struct
    {
        ControlsPanelComponent::PanelKind kind;
        int width, height;
    } kinds[] = { { ControlsPanelComponent::playbackPanel, 150, 48 }, { ControlsPanelComponent::gotoPanel, 250, 48 },
                  { ControlsPanelComponent::resolutionPanel, 134, 48 }, { ControlsPanelComponent::presetPanel, 90, 96 },
                  { ControlsPanelComponent::ptzPanel, 100, 96 },        { ControlsPanelComponent::auxPtzPanel, 90, 96 },
                  { ControlsPanelComponent::audioPanel, 124, 48 } };
    int placed = 0;
    for (const auto& k : kinds)
    {
        auto* docked = controlsPanel->getPanel (k.kind);
        ASSERT_NE (docked, nullptr) << k.kind;
        // The dock hands out its panel as a general component; the cast gives access to its
        // locking, layout record and content.
        auto* panel = dynamic_cast<ControlPanelComponent*> (&docked->getComponent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getWidth(), k.width) << k.kind;
        EXPECT_EQ (panel->getHeight(), k.height) << k.kind;
        // A docked control is fixed in size and stands alone: no resize corner, and its content
        // has neither a frame nor a plug-in manager to talk to.
        EXPECT_TRUE (panel->isLocked());
        EXPECT_FALSE (panel->getResizeCorner().isVisible());
        EXPECT_FALSE (panel->getContent()->hasPluginFrame());
        EXPECT_EQ (panel->getContent()->getPluginManager(), nullptr);
        // The placement record, and a record with no width that keeps the default.
        panel->restoreLayout (parse (R"({"layout": "layout", "x": 7, "y": 9, "w": 0, "h": 120, "visible": true})"));
        // Width 0 keeps the panel's own width while the height 120 is taken, so playback becomes
        // 150 by 120 at (7, 9). The saved record then holds the real width, not the 0 it was
        // given.
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (7, 9, k.width, 120));
        EXPECT_EQ (json (panel->saveLayout()), "{\"layout\": \"layout\", \"x\": 7, \"y\": 9, \"w\": " + juce::String (k.width)
                                                   + ", \"h\": 120, \"visible\": true}");
        // A record for another layout name must be passed over; x stays 7 and does not become 70.
        panel->restoreLayout (parse (R"({"layout": "elsewhere", "x": 70})"));
        EXPECT_EQ (panel->getX(), 7);
        EXPECT_EQ (panel->getContent()->getBounds(), panel->getLocalBounds());
        // Side by side for the clicks below.
        panel->restoreLayout (controls::panelRecord ((placed % 4) * 240, (placed / 4) * 100, 0, 0, true));
        // Four panels to a row, 240 apart, with rows 100 apart. The fifth has placed at 4 and goes
        // to (0, 100), the seventh with 6 to (480, 100).
        ++placed;
    }

    // Docked playback: its presses climb through the controls panel, the tiles' state comes back.
    auto& playback = dynamic_cast<PlaybackPanelComponent&> (controlsPanel->getPanel (ControlsPanelComponent::playbackPanel)->getComponent());
    auto& p = playback.getPlayback();
    controlsPanel->actionListenerCallback (R"({"type": "Status", "origin": "StreamVideo", "state": "PLAY"})");
    ASSERT_TRUE (pumpUntil ([&] { return p.getCurrentState() == "PLAY"; }));
    {
        const auto at = p.pauseButton.localPointToGlobal (p.pauseButton.getLocalBounds().getCentre());
        auto* hit = juce::Desktop::getInstance().findComponentAt (at);
        ASSERT_EQ (hit, &p.pauseButton) << "the docked panel is on the screen";
    }
    mouse.click (p.pauseButton);
    // The docked press is handed to the listener within the click, so the count is read at once.
    // The status sent down before it has not come back up as a message.
    ASSERT_EQ (up.messages.size(), 1);
    EXPECT_EQ (json (up.messages[0]["param"]), R"({"type": 0, "action": "Pause"})");
    EXPECT_EQ (up.messages[0]["origin"], juce::var ("PlaybackComponent"));

    // A scheme change gives the docked pad the white arrows of the dark set.
    auto& ptzPanel = dynamic_cast<PtzPanelComponent&> (controlsPanel->getPanel (ControlsPanelComponent::ptzPanel)->getComponent());
    // The arrow fills the middle of its button.
    const auto brightness = [&] {
        // Draws button 1 into an image and averages the brightness, 0 to 1, of the 6 by 8 pixels
        // at its middle. An average is used because the exact colours depend on the drawing of the
        // arrow and its background; the check asks for a rise of more than 0.2.
        auto& b = ptzPanel.getPtz().button (1);
        const auto image = b.createComponentSnapshot (b.getLocalBounds(), false);
        const auto middle = image.getBounds().withSizeKeepingCentre (6, 8);
        float sum = 0.0f;
        for (int y = middle.getY(); y < middle.getBottom(); ++y)
            for (int x = middle.getX(); x < middle.getRight(); ++x)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum / (float) (middle.getWidth() * middle.getHeight());
    };
    const float before = brightness();
    // Assigning the value alone tells the panels nothing. The menu message below makes them read
    // the source again.
    scheme = 1;
    controlsPanel->actionListenerCallback (R"({"type": "MenuAction", "origin": "MainMenu", "action": "update_scheme"})");
    EXPECT_GT (brightness(), before + 0.2f) << "white arrows under the overlay";

    // The window lets go of the panel, the panel is destroyed, and then the static source and
    // factories are cleared, so nothing refers to this test's scheme variable or leaves registered
    // panels to later tests.
    window.clearContentComponent();
    controlsPanel = nullptr;
    ControlsPanelComponent::setSchemeSource (nullptr);
    for (const auto& k : kinds)
        ControlsPanelComponent::setPanelFactory (k.kind, nullptr);
}

//==============================================================================
namespace
{
// Where a text of the docked controls is cut or squeezed: a caption, label or button text wider
// than the room the console's look-and-feel gives it (its own arithmetic, with its own fonts).
void findCutTexts (juce::Component& c, const juce::String& path, juce::StringArray& cut)
{
    // A hidden component is passed over together with its children, so texts that are not on the
    // screen cannot be reported as cut.
    if (! c.isVisible())
        return;
    // Adds an entry with path, text, needed and given width; a text exactly as wide as its room
    // passes. Entries are gathered rather than asserted, so one run lists every text that does not
    // fit.
    const auto check = [&] (const juce::String& text, const juce::Font& font, float room) {
        if (text.isNotEmpty() && font.getStringWidthFloat (text) > room)
            cut.add (path + " \"" + text + "\": " + juce::String (font.getStringWidthFloat (text), 1) + " wide in " + juce::String (room, 1));
    };
    auto& laf = c.getLookAndFeel();
    const int w = c.getWidth(), h = c.getHeight();
    if (auto* b = dynamic_cast<juce::ToggleButton*> (&c))
    {
        // The tick box takes its part of the width first. At height 16 the size is 12 and the box
        // round (13.2) = 13, so with the two margins of 5 and 2 a button 100 wide leaves 80 for
        // its text.
        const float size = juce::jmin (15.0f, (float) h * 0.75f);
        check (b->getButtonText(), juce::Font (size), (float) (w - juce::roundToInt (size * 1.1f) - 5 - 2));
    }
    else if (auto* t = dynamic_cast<juce::TextButton*> (&c))
    {
        const auto font = laf.getTextButtonFont (*t, h);
        // The indent at each end is the smaller of 0.6 of the font height and a value from the
        // rounded corner, less where a neighbour is joined on. A button 42 by 25 with a font 15
        // high gives min (9, 2 + 12 / 2) = 8 on both sides and leaves 26 for the text.
        const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f), corner = juce::jmin (w, h) / 2;
        const int left = juce::jmin (fontHeight, 2 + corner / (t->isConnectedOnLeft() ? 4 : 2));
        const int right = juce::jmin (fontHeight, 2 + corner / (t->isConnectedOnRight() ? 4 : 2));
        check (t->getButtonText(), font, (float) (w - left - right));
    }
    else if (auto* l = dynamic_cast<juce::Label*> (&c))
    {
        const auto border = l->getBorderSize();
        check (l->getText(), laf.getLabelFont (*l), (float) (w - border.getLeftAndRight()));
    }
    else if (auto* g = dynamic_cast<juce::GroupComponent*> (&c))
        check (g->getText(), juce::Font (15.0f), (float) w - 10.0f - 16.0f);   // corners and the gaps beside the caption
    // Goes down through the children and extends the path, with the type's name where a component
    // has none, so an entry tells which nested control it means.
    for (auto* child : c.getChildren())
        findCutTexts (*child, path + "/" + (child->getName().isNotEmpty() ? child->getName() : juce::String (typeid (*child).name())), cut);
}
}

// Every docked control can be read in the window the console first opens (1400 by 800, its
// centre view 872 wide between the site and tools panels, the docked strip 150 high): each panel
// lies inside the strip and clear of the others, and no caption, label or button text is cut
// or squeezed.
TEST_F (Controls, EveryDockedControlIsWholeAndReadableInTheFirstWindow)
{
    // The three calls together supply the factories for all panel kinds; the loop below goes up to
    // numPanels and stops at a kind without a panel.
    registerDockedControlPanels();
    registerEventPlugins();
    registerPlaylistPlugins();
    juce::LookAndFeel_V3 consoleLook;
    // The look is a local object set as the default of the whole program. It is in place before
    // the strip is built, and it is taken back after the inner block has destroyed the strip and
    // before the look itself goes.
    juce::LookAndFeel::setDefaultLookAndFeel (&consoleLook);
    {
        ControlsPanelComponent strip;
        strip.setSize (872, 150);
        juce::StringArray cut;
        // The panels already visited. Comparing each new one with these covers every pair once;
        // panels that merely touch at an edge do not count as intersecting.
        std::vector<std::pair<int, juce::Rectangle<int>>> placed;
        for (int kind = 0; kind < ControlsPanelComponent::numPanels; ++kind)
        {
            auto* docked = strip.getPanel (kind);
            ASSERT_NE (docked, nullptr) << kind;
            auto& panel = docked->getComponent();
            const auto bounds = panel.getBounds();
            // The menu text names the panel in the failure messages and starts the path in the
            // list of cut texts.
            const juce::String name (ControlsPanelComponent::infoOf (kind).menuText);
            EXPECT_TRUE (strip.getLocalBounds().contains (bounds)) << name << " at " << bounds.toString();
            for (const auto& [other, otherBounds] : placed)
                EXPECT_FALSE (bounds.intersects (otherBounds)) << name << " over " << ControlsPanelComponent::infoOf (other).menuText;
            placed.emplace_back (kind, bounds);
            findCutTexts (panel, name, cut);
        }
        EXPECT_TRUE (cut.isEmpty()) << cut.joinIntoString ("\n");
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    for (int kind = 0; kind < ControlsPanelComponent::numPanels; ++kind)
        ControlsPanelComponent::setPanelFactory ((ControlsPanelComponent::PanelKind) kind, nullptr);
}
