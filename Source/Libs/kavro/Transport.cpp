/*
 * Plain lookups without shared state: they turn the stream reader's state number or command into
 * the texts and yes/no answers shown for it, and step the speed of a wind.
 */
#include "Transport.h"

namespace transport
{
juce::String connectionStateText (int state)
{
    switch (state)
    {
        case 0: return "Idle";
        case 1: case 3: case 4: return "Connecting";
        case 2: return "Disconnected";
        case 6: return "Connection error";
        case 7: return "Connection refused";
        case 8: return "Connect Auth failed";
        case 9: return "Connection timeout";
        case 10: case 11: return "Reconnecting Connection";
        case 12: return "Connection Aborted";
        default: return {};
    }
}

bool isFailedState (int state)
{
    return state >= 6 && state <= 9;
}

bool isNotStreamingState (int state)
{
    // 10 and 11 are left out because they are still retrying; from 12 on nothing is.
    return state == 0 || state == 2 || state == 5 || state > 11;
}

juce::String modeNameForCommand (const juce::String& command)
{
    struct Entry
    {
        const char* command;
        const char* name;
    };
    static constexpr Entry table[] = {
        { "LIVE", "Live" },  { "PLAY", "Play" }, { "FREEZE", "Pause" },
        { "RWND", "Rwnd" },  { "FFWD", "FFwd" }, { "FRWD", "FRwd" },
        { "FADV", "FAdv" },  { "GOTO", "GotoUTC" }, { "GOTOUTC", "GotoUTC" },
    };
    for (const auto& e : table)
        if (command == e.command)
            return e.name;
    // The empty command that getControl gives without a reader ends here too.
    return "Live";
}

int nextSpeed (int speed)
{
    if (speed == 1 || speed == 256)
        return 2;
    // The bit test is zero for powers of two alone: 8 & 7 is 0, so 8 becomes 16, while 6 & 5 is 4
    // and 6 stays.
    if (speed >= 2 && speed <= 128 && (speed & (speed - 1)) == 0)
        return speed * 2;
    return speed;
}
}
