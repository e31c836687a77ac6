#pragma once
// The script built-ins that work on the global variable store: reading and writing variables,
// messages to the user interface, the alarm stack, the command stacks, the MQTT message queue,
// site details, a file logger and the script output text. They run on the script thread:
// writers only send messages through the global store, which the message thread carries out.
#include "ScriptInterpreter.h"
#include "SysVarStoreVer2.h"
#include <functional>

// The login that "cameraselect" messages from scripts carry for the device.
struct ScriptCameraLogin
{
    juce::String user = "Kavro";
    juce::String password = "Wanderlip";
};

struct ScriptSysVarEnvironment
{
    // A site's details as JSON text without its credentials; empty when unknown. Unset: empty.
    std::function<juce::String(const juce::String& siteId)> databaseInfo;
    // Folder the logger's file names are taken relative to. Unset: the console's settings folder.
    juce::File loggerFolder;
    ScriptCameraLogin cameraLogin;
};

// Carries out one built-in of the set above; false for ids outside it.
bool handleSysVarScriptCall(int builtinId, ScriptBuiltinCall& call, const ScriptSysVarEnvironment& environment);

// The script output path: keeps the process-wide history of the last 100 texts in the
// "Script Output" variable by a message through the global store.
class GlobalScriptOutputSink : public ScriptOutputSink
{
public:
    void scriptOutputLine(const juce::String& line) override;
};

// "<day> <Mon> <year> <hour>:<mm>:<ss> " as the logger stamps its lines.
juce::String loggerTimeStamp(const juce::Time& time);
