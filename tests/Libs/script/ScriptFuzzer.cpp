// Feeds arbitrary source text through the whole interpreter: preprocessor, scanner, linker and
// execution. Runs are bounded by a statement limit, a small data area and no host access.
#include "ScriptInterpreter.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
class NullSink : public ScriptOutputSink
{
    void scriptOutputLine(const juce::String&) override {}
};

class NullLogger : public juce::Logger
{
    void logMessage(const juce::String&) override {}
};

NullSink sink;
NullLogger logger;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    juce::Logger::setCurrentLogger(&logger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x20000)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScriptRunOptions options;
    options.output = &sink;
    options.writeDump = false;
    options.allowHostAccess = false;
    options.maxStatements = 20000;
    options.maxSleepMs = 1;
    options.hostStackBudget = 512u * 1024u;
    options.dataAreaSize = 0x200000;
    options.heapSize = 0x100000;
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    options.scriptsFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    RunScriptText(text.data(), (int) text.size(), "fuzz.c", options);
    return 0;
}
