/*
 * Pins down the player's transport tables and the state a KavroObject keeps around them, without a
 * device or a picture stream. The first tests compare plain lookup functions with tables of
 * expected rows. The later ones build a TestKavro, call its operations and read the result through
 * getters or straight from the channel's atomic fields. Numbers differ by route: getChannel counts
 * from 0, while the calls that take a channel number count from 1, so channel 1 is getChannel (0).
 */
#include "KavroTestSource.h"
#include <Transport.h>
#include <gtest/gtest.h>
#include <cmath>

using namespace kavrotest;

TEST (KavroTransportTable, StateTextsAndFlags)
{
    struct Row
    {
        int state;
        const char* text;
        bool failed, notStreaming;
    };
    // The two flags never hold together: states 6 to 9 are failed yet do not count as not
    // streaming, and the connecting and reconnecting states have neither flag.
    const Row rows[] = {
        { 0, "Idle", false, true },
        { 1, "Connecting", false, false },
        { 2, "Disconnected", false, true },
        { 3, "Connecting", false, false },
        { 4, "Connecting", false, false },
        { 5, "", false, true },
        { 6, "Connection error", true, false },
        { 7, "Connection refused", true, false },
        { 8, "Connect Auth failed", true, false },
        { 9, "Connection timeout", true, false },
        { 10, "Reconnecting Connection", false, false },
        { 11, "Reconnecting Connection", false, false },
        { 12, "Connection Aborted", false, true },
        { 13, "", false, true },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (transport::connectionStateText (r.state), r.text) << r.state;
        EXPECT_EQ (transport::isFailedState (r.state), r.failed) << r.state;
        EXPECT_EQ (transport::isNotStreamingState (r.state), r.notStreaming) << r.state;
    }
}

TEST (KavroTransportTable, ModeNames)
{
    // The match is exact, and whatever is not in the table, the empty string included, falls back
    // to "Live".
    const std::pair<const char*, const char*> rows[] = {
        { "LIVE", "Live" }, { "PLAY", "Play" }, { "FREEZE", "Pause" }, { "RWND", "Rwnd" },
        { "FFWD", "FFwd" }, { "FRWD", "FRwd" }, { "FADV", "FAdv" }, { "GOTO", "GotoUTC" },
        { "GOTOUTC", "GotoUTC" }, { "", "Live" }, { "MONITOR", "Live" }, { "live", "Live" }, { "STOP", "Live" },
    };
    for (const auto& [command, name] : rows)
        EXPECT_EQ (transport::modeNameForCommand (command), name) << command;
}

TEST (KavroTransportTable, SpeedSteps)
{
    // Speeds double from 1 up to 256, which wraps to 2 and not to 1. A value outside that series
    // comes back unchanged, as 3 and 512 do.
    const std::pair<int, int> rows[] = { { 1, 2 }, { 2, 4 }, { 4, 8 }, { 8, 16 }, { 16, 32 }, { 32, 64 },
                                         { 64, 128 }, { 128, 256 }, { 256, 2 }, { 3, 3 }, { 0, 0 }, { 512, 512 }, { -2, -2 } };
    for (const auto& [from, to] : rows)
        EXPECT_EQ (transport::nextSpeed (from), to) << from;

    TestKavro k;
    EXPECT_EQ (k.getFastForwardSpeed(), 1);
    // Each call stores the new speed as well as returning it, so two calls go from 1 to 2 to 4.
    EXPECT_EQ (k.nextFastForwardSpeed(), 2);
    EXPECT_EQ (k.nextFastForwardSpeed(), 4);
    EXPECT_EQ (k.getFastForwardSpeed(), 4);
    // Rewind keeps a speed of its own, untouched by the fast-forward steps above.
    k.setRewindSpeed (256);
    EXPECT_EQ (k.nextRewindSpeed(), 2);
}

TEST (KavroTransportTable, OperationsSetModeAndResetSpeeds)
{
    struct Row
    {
        const char* name;
        std::function<void (KavroObject&)> op;
        const char* mode;
        int rewindAfter, fastForwardAfter;   // with both speeds at 8 before
    };
    // An operation puts both speeds back to 1, except that rewind and fastForward keep the speed
    // of their own direction. The argument of fastForward shows in the mode text only: "FFwd x16"
    // while the stored speed stays at 8.
    const Row rows[] = {
        { "monitor", [] (KavroObject& k) { k.monitor(); }, "", 1, 1 },
        { "live", [] (KavroObject& k) { k.live(); }, "", 1, 1 },
        { "play", [] (KavroObject& k) { k.play (1000); }, "Play", 1, 1 },
        { "halt", [] (KavroObject& k) { k.halt(); }, "", 1, 1 },
        { "stop", [] (KavroObject& k) { k.stop(); }, "", 1, 1 },
        { "pause", [] (KavroObject& k) { k.pause(); }, "Pause", 1, 1 },
        { "freeze", [] (KavroObject& k) { k.freeze(); }, "Pause", 1, 1 },
        { "rewind", [] (KavroObject& k) { k.rewind (8, 1000); }, "Rwnd x8", 8, 1 },
        { "fastForward", [] (KavroObject& k) { k.fastForward (16, 1000); }, "FFwd x16", 1, 8 },
        { "frameReverse", [] (KavroObject& k) { k.frameReverse(); }, "FRev", 1, 1 },
        { "frameAdvance", [] (KavroObject& k) { k.frameAdvance(); }, "FAdv", 1, 1 },
        { "gotoTime", [] (KavroObject& k) { k.gotoTime (1000, 1); }, "Goto", 1, 1 },
        { "gotoUtc", [] (KavroObject& k) { k.gotoUtc (1000, 0); }, "Goto", 1, 1 },
    };
    for (const auto& r : rows)
    {
        TestKavro k;
        // Starting from "Play" makes an empty mode afterwards a real change. The speeds are set
        // after this call because play resets them to 1.
        k.play (5);
        k.setRewindSpeed (8);
        k.setFastForwardSpeed (8);
        // Nonzero values on a channel other than the first show that the operation clears the
        // pacing beyond channel 0.
        k.getChannel (3).presentationStart = 1234;
        k.getChannel (3).nextResync = 99;
        r.op (k);
        EXPECT_EQ (k.getPlayMode(), r.mode) << r.name;
        EXPECT_EQ (k.getRewindSpeed(), r.rewindAfter) << r.name;
        EXPECT_EQ (k.getFastForwardSpeed(), r.fastForwardAfter) << r.name;
        EXPECT_EQ (k.getChannel (3).presentationStart.load(), 0) << r.name << " clears the pacing";
        EXPECT_EQ (k.getChannel (3).nextResync.load(), 0u) << r.name;
    }
}

TEST (KavroTransportTable, ConnectionKindIdentifierAndMonitorMessage)
{
    struct Kind
    {
        bool telemetry, coax, focus;
        int kind;
    };
    // Coax decides first and gives 3 whatever the other two say; without it telemetry gives 1, or
    // 2 together with focus.
    for (const auto& r : { Kind { false, false, false, 0 }, Kind { true, false, false, 1 }, Kind { true, false, true, 2 },
                           Kind { false, true, true, 3 }, Kind { true, true, false, 3 } })
    {
        TestKavro k;
        k.setConnectionKind (r.telemetry, r.coax, r.focus);
        EXPECT_EQ (k.getConnectionKind(), r.kind);
    }

    // With the second argument true the identifier is cut to six characters and a shorter one is
    // kept as it is; the default object further down takes all ten.
    TestKavro multi ("kavro", true);
    multi.setIdentifier ("ABCDEFGHIJ");
    EXPECT_EQ (multi.getIdentifier(), "ABCDEF");
    multi.setIdentifier ("XYZ");
    EXPECT_EQ (multi.getIdentifier(), "XYZ");
    TestKavro single;
    EXPECT_EQ (single.getIdentifier().length(), 6) << "a random identifier from the start";
    single.setIdentifier ("ABCDEFGHIJ");
    EXPECT_EQ (single.getIdentifier(), "ABCDEFGHIJ");

    // Playing first gives a mode that the halt can visibly clear. The string "2" must leave it at
    // "Play", and only the integer 2 empties it.
    single.play (10);
    single.processMonitorMessage (juce::JSON::parse (R"({"action":"monitor_clear","monitor_segment":"2"})"));
    EXPECT_EQ (single.getPlayMode(), "Play") << "a segment that is not an integer does nothing";
    single.processMonitorMessage (juce::JSON::parse (R"({"action":"monitor_clear","monitor_segment":2})"));
    EXPECT_EQ (single.getPlayMode(), "") << "halt";
}

// The values a new object reports before anything is set, then how setCamera depends on the
// database proxy.
TEST (KavroTransportTable, InitialValues)
{
    TestKavro k;
    EXPECT_EQ (k.getName(), "kavro");
    // The camera and the selected camera are separate values and start out different, 0 and 1.
    EXPECT_EQ (k.getCamera(), 0);
    EXPECT_EQ (k.getSelectedCamera(), 1);
    EXPECT_EQ (k.getHttps(), 0);
    EXPECT_FALSE (k.getFlag());
    k.setFlag();
    EXPECT_TRUE (k.getFlag());
    EXPECT_EQ (k.getPlayMode(), "");
    EXPECT_EQ (k.getLayoutNames(), "Full,Quad,6way,9way,12way,16way");
    EXPECT_EQ (k.getSequenceMask(), 0);
    EXPECT_FLOAT_EQ (k.getDigitalZoom (1, 35), 1.0f);
    EXPECT_FLOAT_EQ (k.getFishPanH (1, 0), juce::MathConstants<float>::halfPi);
    EXPECT_TRUE (k.getFishIsDisabled (1, 0));
    EXPECT_EQ (k.getFishMapMode (1), 0);
    k.setCamera (5);
    EXPECT_EQ (k.getCamera(), 5);
    EXPECT_EQ (k.getSelectedCamera(), 1) << "without the database proxy setCamera does not select";
    // The proxy has to be on before setCamera for the selection to follow; turning it on does not
    // by itself select camera 5.
    k.setDbProxy (1);
    k.setCamera (6);
    EXPECT_EQ (k.getSelectedCamera(), 6);
}

TEST (KavroDigitalPtz, ZoomAndPanSteps)
{
    TestKavro k;
    // Command 10 zooms out and 9 zooms in. At zoom 1 there is nothing to zoom out of, so zoom and
    // pan stay put.
    k.moveDigitalPtz (1, 0, 10, 1);
    EXPECT_FLOAT_EQ (k.getDigitalZoom (1, 0), 1.0f);
    EXPECT_FLOAT_EQ (k.getDigitalPanX (1, 0), 0.0f);

    k.moveDigitalPtz (1, 0, 9, 1);
    const float z = k.getDigitalZoom (1, 0);
    EXPECT_NEAR (z, 1.1f, 1e-6);
    // The pan is the left or top edge of the visible part. At zoom 1.1 that part is 1/1.1 = 0.909
    // wide, and half of the remaining 0.091 puts it in the centre, at about 0.045.
    EXPECT_NEAR (k.getDigitalPanX (1, 0), (1.1f - 1.0f) / 1.1f * 0.5f, 1e-6);
    EXPECT_NEAR (k.getDigitalPanY (1, 0), (1.1f - 1.0f) / 1.1f * 0.5f, 1e-6);

    // Steps never leave 0..(z-1)/z.
    for (int command = 1; command <= 8; ++command)
        for (int i = 0; i < 100; ++i)
        {
            k.moveDigitalPtz (1, 0, command, 15);
            const float limit = (z - 1.0f) / z;
            ASSERT_GE (k.getDigitalPanX (1, 0), 0.0f);
            ASSERT_LE (k.getDigitalPanX (1, 0), limit + 1e-6f);
            ASSERT_GE (k.getDigitalPanY (1, 0), 0.0f);
            ASSERT_LE (k.getDigitalPanY (1, 0), limit + 1e-6f);
        }
    // At zoom 1 every step leaves the pans at 0.
    k.moveDigitalPtz (1, 1, 4, 15);
    EXPECT_FLOAT_EQ (k.getDigitalPanX (1, 1), 0.0f);
    EXPECT_FLOAT_EQ (k.getDigitalPanY (1, 1), 0.0f);
    // The command is recorded as its plain number even when the pan could not move.
    EXPECT_EQ (k.getChannel (0).moveCommand.load(), 4);

    // A fisheye channel hands the step to its view as a bit.
    k.setFisheyeMode (1, 2);
    // View 0 was at 1.1 before the switch to fisheye.
    EXPECT_FLOAT_EQ (k.getDigitalZoom (1, 0), 1.0f) << "fisheye: disabled views report zoom 1";
    k.moveDigitalPtz (1, 7, 3, 5);
    // Command 3 arrives as 1 << 3 = 8, unlike the plain 4 recorded above for a channel without
    // fisheye.
    EXPECT_EQ (k.getChannel (0).moveCommand.load(), 8);
    EXPECT_EQ (k.getChannel (0).moveView.load(), 7);
    EXPECT_EQ (k.getChannel (0).moveSpeed.load(), 5);

    k.setDigitalZoom (1, 2, 3.0f);
    EXPECT_FLOAT_EQ (k.getChannel (0).zoom[2].load(), 1.0f) << "fisheye zoom is the view's, not the digital one";
    EXPECT_FLOAT_EQ (k.getFishZoom (1, 2), 3.0f);
    // Setting a zoom leaves view 2 enabled, and its digital zoom still reads 1 because the 3.0 is
    // held by the fisheye view.
    EXPECT_FALSE (k.getFishIsDisabled (1, 2));
    EXPECT_FLOAT_EQ (k.getDigitalZoom (1, 2), 1.0f);
}

TEST (KavroTimeline, TimeTextsAndWindow)
{
    TestKavro k;
    // 2026-12-25 13:45:10 UTC
    const juce::String text = k.formatTimeText (1798206310);
    // Either order of day and month passes; the time must be in UTC.
    EXPECT_TRUE (text == "13:45:10 25-12-2026" || text == "13:45:10 12-25-2026") << text;
    EXPECT_EQ (k.getTime (1), "") << "before the first picture";

    const int now = (int) (juce::Time::currentTimeMillis() / 1000);
    // Without playback the window ends at the present and reaches 7200 seconds back. The tolerance
    // of 2 covers the clock moving on between the calls.
    EXPECT_NEAR (k.getCurrentTime (1), now, 2);
    EXPECT_NEAR (k.getTimelineStart (1), now - 7200, 2);

    // Playback of a picture two hours old: placed one hour before the end of the window,
    // which then stays put while the picture moves through its middle.
    k.play (now - 7200);
    auto& c = k.getChannel (0);
    // Set by hand in place of a decoded picture; the timeline follows this value during playback.
    c.pictureTime = now - 7200;
    const int end = k.getCurrentTime (1);
    // The picture time plus 3600 is now - 3600. No tolerance is needed, as the end comes from the
    // picture and not from the clock.
    EXPECT_EQ (end, now - 3600);
    c.pictureTime = now - 7200 + 1500;
    // The picture is now 2100 seconds before the end, still more than 1080, so the window does not
    // move.
    EXPECT_EQ (k.getCurrentTime (1), end);
    c.pictureTime = end - 1000;   // past L - 1080: the window jumps
    // Only 1000 seconds were left, so the end is placed 3600 past the picture again, 2600 later
    // than before.
    EXPECT_EQ (k.getCurrentTime (1), end - 1000 + 3600);
}
