// What the playlist table, the entry editor and the capture control show and read.
#include "PlaylistText.h"
#include <gtest/gtest.h>

namespace
{
// The var shares ownership of the new object by reference count, so nothing has to delete it. A
// key given twice keeps its last value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty (k, v);
    return juce::var (o);
}
}

TEST (PlaylistText, CellsOfAClip)
{
    // 25 December 2026, 08:30:05 UTC, an hour ahead on the device.
    EXPECT_EQ (playlisttext::dateCell (1798187405, 3600, "%d-%m-%Y"), juce::String ("09:30:05 25-12-2026"));
    // A time of 0 counts as no time and leaves the cell empty.
    EXPECT_EQ (playlisttext::dateCell (0, 0, "%d-%m-%Y"), juce::String());
    EXPECT_EQ (playlisttext::cameraCell (object ({ { "alias_camera_num", 3 }, { "ctitle", "Gate" } })), juce::String ("3 - Gate"));
    EXPECT_EQ (playlisttext::cameraCell (object ({ { "alias_camera_num", 0 }, { "ctitle", "Gate" } })), juce::String ("Gate"));
}

TEST (PlaylistText, EditorTimesReadBackWhatTheyShow)
{
    // The epoch, a leap day (29 February 2000), an ordinary time and the last second of 2099.
    // Unlike the table's date cell, the editor's text treats 0 as a real time.
    for (const int64_t t : { INT64_C (0), INT64_C (951782400), INT64_C (1798187405), INT64_C (4102444799) })
    {
        const auto text = playlisttext::timeText (t);
        const auto back = playlisttext::readTimeText (text);
        ASSERT_TRUE (back.has_value()) << text;
        EXPECT_EQ (*back, t) << text;
    }
    EXPECT_EQ (playlisttext::timeText (1798187405), juce::String ("Fri, 25 Dec 2026 08:30:05"));
    // The result is 25 January 2026, a Sunday, so the weekday in the text is not checked either.
    EXPECT_EQ (*playlisttext::readTimeText ("Fri, 25 Foo 2026 08:30:05"), INT64_C (1769329805)) << "an unknown month counts as January";
    EXPECT_FALSE (playlisttext::readTimeText ("Edit").has_value());
}

// An empty field gives no value, which lets the editor keep the old overlap, whereas text without
// digits gives 0. Numbers too large for an int stop at 2147483647, and so does -2147483648, whose
// positive form does not fit.
TEST (PlaylistText, OverlapField)
{
    const struct
    {
        const char* text;
        std::optional<int> expected;
    } cases[] = { { "-30", 30 }, { "12s", 12 }, { "abc", 0 }, { "", std::nullopt }, { " 7", 7 },
                  { "99999999999999999999999", 2147483647 }, { "-2147483648", 2147483647 } };
    for (const auto& c : cases)
        EXPECT_EQ (playlisttext::readOverlap (c.text), c.expected) << c.text;
}

// apply returns whether the message changed the buttons.
TEST (PlaylistText, CaptureButtonsFollowTheAnswers)
{
    playlisttext::CaptureButtons b;
    b.recordOn = true;
    b.playEnabled = b.archiveEnabled = b.captureEnabled = false;
    // While recording, a playlist that holds clips changes nothing.
    EXPECT_FALSE (b.apply (object ({ { "type", "PlaylistChange" }, { "action", "events" }, { "state", "GotEvents" } })));
    b.recordOn = false;
    EXPECT_TRUE (b.apply (object ({ { "type", "PlaylistChange" }, { "action", "events" }, { "state", "GotEvents" } })));
    EXPECT_TRUE (b.playEnabled && b.archiveEnabled && b.captureEnabled);
    EXPECT_TRUE (b.apply (object ({ { "type", "PlaylistChange" }, { "action", "events" }, { "state", "Empty" } })));
    EXPECT_FALSE (b.playEnabled || b.archiveEnabled || b.captureEnabled);

    b.captureOn = true;
    EXPECT_FALSE (b.apply (object ({ { "type", "ButtonsChange" }, { "action", "reset" }, { "button", "screencapture" } })));
    // The reset must name this button. It enables Archive again even though the last answer was
    // "Empty".
    EXPECT_TRUE (b.apply (object ({ { "type", "ButtonsChange" }, { "action", "reset" }, { "button", "playlistcapture" } })));
    EXPECT_FALSE (b.captureOn);
    EXPECT_TRUE (b.archiveEnabled);
}
