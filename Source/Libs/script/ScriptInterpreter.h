#pragma once
#include "ScriptOutput.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <juce_core/juce_core.h>

// Public face of the interpreter for the C subset that runs operator scripts.
// Everything of one run lives in an interpreter context owned by RunScriptText.

// What a run did; filled in when the run ends.
struct ScriptRunStatistics
{
    int functions = 0;                   // script functions with a body
    int translatedFunctions = 0;         // ... whose bodies run in their translated form
    uint64_t statements = 0;             // statements run
    uint64_t evaluatorStatements = 0;    // ... of them by the token-walking evaluator
    // Where the error that ended the run lies: the script's path, or an included file's name
    // as the script wrote it, and the line in it (counted from 1). Empty and 0 without error.
    std::string errorFile;
    int errorLine = 0;
};

struct ScriptRunOptions
{
    // Folder of "..." includes and of the preprocessed-text dump. Empty: getScriptsFolder().
    juce::File scriptsFolder;
    // Folder of <...> includes. Empty: findIncludeFile().
    juce::File systemIncludeFolder;
    // Write "<base name>.cpp" with the preprocessed text into the scripts folder.
    bool writeDump = true;
    // Files, system() and standard input for the script's library calls. Off for fuzzing.
    bool allowHostAccess = true;
    // Stop the run with "program interrupted" after this many statements (0: no limit).
    uint64_t maxStatements = 0;
    // Longest single sleep() in ms (0: no limit); sleeps are cut to this.
    int maxSleepMs = 0;
    // When set and true, the run stops at its next statement like after requestScriptTerminate.
    const std::atomic<bool>* stopFlag = nullptr;
    // Script Output lines of this run; null sends them to scriptOutputText.
    ScriptOutputSink* output = nullptr;
    // Host stack the interpreter may use for nested calls, statements and expressions.
    size_t hostStackBudget = 3u * 1024u * 1024u;
    // Run every function on the token-walking evaluator instead of its translated form; the
    // evaluator is the reference the translation is checked against. The environment variable
    // BT_SCRIPT_REFERENCE=1 sets it for every run.
    bool referenceEvaluator = false;
    ScriptRunStatistics* statistics = nullptr;
    // Size of the data area (globals and call frames) and of the script heap.
    uint32_t dataAreaSize = 0x8000000;
    uint32_t heapSize = 0x2000000;
};

// Runs one script text; returns the number of the error that ended it, 0 when it ended
// without error, -1 when the interpreter could not be set up.
int RunScriptText(const char* text, int length, const char* path, const ScriptRunOptions& options = {});

// Asks every running script to stop at its next statement (any thread).
void requestScriptTerminate();

// "<Documents>/BrackmooreTarnwell_v2/scripts/" with a trailing separator.
juce::String getScriptsFolder();
// "<executable folder>/interpreter_includes/" when it exists, else "./interpreter_includes/".
juce::String findIncludeFile();

// The text of a numbered interpreter error (1..99); an empty text for other numbers.
const char* scriptErrorText(int number);

// Console built-ins (system variables, plug-ins, cameras, MQTT ...) are carried out by a
// handler the console installs. It receives the built-in id and the call's arguments.
class ScriptBuiltinCall
{
public:
    virtual ~ScriptBuiltinCall() = default;
    virtual int argCount() const = 0;
    virtual int intArg(int index) = 0;
    virtual double doubleArg(int index) = 0;
    // A text argument; a null pointer gives an empty text.
    virtual juce::String textArg(int index) = 0;
    virtual void returnInt(int value) = 0;
    virtual void returnDouble(double value) = 0;
    // The script gets a char * to a copy that stays valid until the same built-in runs again.
    virtual void returnText(const juce::String& text) = 0;
};

// Return true when the id was handled; unhandled ids yield the int 0.
using ScriptConsoleHandler = std::function<bool(int builtinId, ScriptBuiltinCall& call)>;
void setScriptConsoleHandler(ScriptConsoleHandler handler);
// Built-in id of a name, 0 when the name is no built-in.
int scriptBuiltinId(const char* name);
