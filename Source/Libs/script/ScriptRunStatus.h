#pragma once
// What the script thread did with the start-up script, for the screen: whether it runs, ended
// or stopped at an error, and where. The script thread publishes it; the script editor and the
// console show it. A script that stopped said so only in the log and the "Script Output"
// variable, so the editor beside it looked as if it ran.
#include <juce_core/juce_core.h>

struct ScriptRunStatus
{
    enum class State
    {
        none,       // nothing ran yet (or there was no script)
        running,
        finished,   // ended on its own
        failed,     // stopped by an error
        stopped     // ended on request (a restart, the console's end)
    };
    State state = State::none;
    juce::String script;      // the script's full path
    int error = 0;            // failed: the interpreter's error number; -1: it could not be set up
    juce::String errorFile;   // failed: the script's path, or an included file's name as written
    int line = 0;             // failed: the line of errorFile
    juce::String notRead;     // failed: why the script's file was not read (it is then not run)
    bool startUp = false;     // the run the console's start began, not a restart
    // Whether the script's text includes <qnc.h>, which declares the console's functions.
    bool includesConsoleHeader = true;

    // One line for the screen, e.g. "Script.c stopped at line 3: unknown function (error 48).",
    // with what to do where the error's text does not say it.
    juce::String describe() const;
};

namespace scriptstatus
{
class Listener
{
public:
    virtual ~Listener() = default;
    // On the message thread, for every status published after the listener was added.
    virtual void scriptRunChanged(const ScriptRunStatus& status) = 0;
};

// Any thread: keeps the status and tells the listeners on the message thread.
void publish(const ScriptRunStatus& status);
// Any thread: the last status published.
ScriptRunStatus current();
// Message thread.
void addListener(Listener* listener);
void removeListener(Listener* listener);
}
