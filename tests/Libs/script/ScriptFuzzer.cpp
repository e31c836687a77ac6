// Feeds arbitrary source text through the whole interpreter: preprocessor, scanner, linker and
// execution. Runs are bounded by a statement limit, a small data area and no host access.
// Each input runs on the token-walking evaluator and in its translated form; the two must print
// the same, log the same and end with the same error, or the target stops.
#include "ScriptInterpreter.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
class Collect : public ScriptOutputSink
{
public:
    void scriptOutputLine(const juce::String& line) override { text += line.toStdString(); }
    std::string text;
};

class CollectingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override
    {
        text += message.fromFirstOccurrenceOf(" :", false, false).toStdString();
        text += '\n';
    }
    std::string text;
};

CollectingLogger logger;

struct Outcome
{
    int error = 0;
    std::string output, log;
};

Outcome run(const std::string& text, bool reference)
{
    Collect sink;
    logger.text.clear();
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
    options.referenceEvaluator = reference;
    Outcome o;
    o.error = RunScriptText(text.data(), (int) text.size(), "fuzz.c", options);
    o.output = sink.text;
    o.log = logger.text;
    return o;
}

// Outcomes that may differ between the two forms: the depth at which recursion runs out of host
// stack (error 15) depends on how much stack each form uses, and the clock and temporary names
// differ from run to run anyway.
bool comparable(const std::string& text, const Outcome& a, const Outcome& b)
{
    if (a.error == 15 || b.error == 15)
        return false;
    return text.find("msticks") == std::string::npos && text.find("tmpnam") == std::string::npos;
}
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
    const Outcome reference = run(text, true);
    const Outcome translated = run(text, false);
    if (!comparable(text, reference, translated))
        return 0;
    if (reference.error != translated.error || reference.output != translated.output || reference.log != translated.log)
    {
        std::fprintf(stderr, "evaluator: error %d\n%s\n%s\ntranslated: error %d\n%s\n%s\n", reference.error,
                     reference.output.c_str(), reference.log.c_str(), translated.error, translated.output.c_str(),
                     translated.log.c_str());
        std::abort();
    }
    return 0;
}
