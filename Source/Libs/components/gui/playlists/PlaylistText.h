#pragma once
// What the playlist table, its entry editor and the capture control show and read, without a
// window: the cells of a clip, the times of the entry editor's boxes, the overlap typed, and the
// buttons of the capture control as its messages set them.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace playlisttext
{
// "%H:%M:%S <date pattern>" of utc + offset as a UTC calendar time; empty for 0 and for times
// no calendar shows.
juce::String dateCell (int64_t utc, int64_t offset, const juce::String& datePattern);
// "3 - Gate" for camera 3, the title alone for camera 0.
juce::String cameraCell (const juce::var& clip);

// "%a, %d %b %Y %H:%M:%S" of the seconds as a UTC calendar time.
juce::String timeText (int64_t seconds);
// The inverse, as the editor reads its boxes ("%*[a-zA-Z,] %d %s %d %d:%d:%d"): a month name
// other than "Jan" to "Dec" counts as January; none when the text holds no such time.
std::optional<int64_t> readTimeText (const juce::String& text);
// The overlap field: the absolute value of the leading decimal number, 0 without one; none for
// an empty field (the old value stays).
std::optional<int> readOverlap (const juce::String& text);

// The leading decimal number of a text (blanks and one sign first), held to 32 bits however
// many digits follow; 0 without one.
int leadingInteger (const juce::String& text);

// The capture control's buttons: "record", "play", "archive", "capture".
struct CaptureButtons
{
    bool recordOn = false, captureOn = false;
    bool playEnabled = true, archiveEnabled = true, captureEnabled = true;

    // A message that reached the control; true when a button changed.
    bool apply (const juce::var& message);
};
}
