#pragma once
#include <JuceIncludes.h>

// Stream states of the stream reader, their texts, the transport mode names and the
// speed stepping of fast playback: the tables a live source reports through.
namespace transport
{
// Text of a stream reader state ("" while streaming, for unknown states and without a reader).
juce::String connectionStateText (int state);
// States 6..9: the last attempt failed (error, refused, authentication, time-out).
bool isFailedState (int state);
// True in the idle, disconnected and streaming states and above 11; false while a
// connection is being made or retried.
bool isNotStreamingState (int state);
// Maps the stream reader's current command ("LIVE", "FFWD", ...) to the shown mode name.
juce::String modeNameForCommand (const juce::String& command);
// 1 and 256 step to 2; 2..128 double; anything else stays.
int nextSpeed (int speed);
}
