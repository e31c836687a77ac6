#pragma once
#include "ScriptInterpreter.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <mutex>
#include <string>

namespace scripttest
{
struct RunResult
{
    int error = 0;
    std::string output;
    std::string log;   // the run's log lines, without their time stamps
};

// Collects the program-wide log of a run and hands it on to the logger it replaces.
class CollectingLogger : public juce::Logger
{
public:
    CollectingLogger() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~CollectingLogger() override { juce::Logger::setCurrentLogger(previous); }
    std::string text()
    {
        std::lock_guard<std::mutex> guard(lock);
        return collected;
    }

private:
    void logMessage(const juce::String& message) override
    {
        // "HH:MM:SS.mmm :" comes first.
        const auto line = message.fromFirstOccurrenceOf(" :", false, false).toStdString();
        {
            std::lock_guard<std::mutex> guard(lock);
            collected += line + "\n";
        }
        // A logger the test had installed still gets every line.
        if (previous != nullptr)
            Forward::to(*previous, message);
    }
    // Reaches the other logger's logMessage (protected) through a class derived from Logger.
    struct Forward : juce::Logger
    {
        static void to(juce::Logger& logger, const juce::String& message) { (logger.*(&Forward::logMessage))(message); }
    };
    juce::Logger* previous;
    std::mutex lock;
    std::string collected;
};

inline RunResult runOnce(const std::string& source, const std::filesystem::path& scriptsFolder, ScriptRunOptions options,
                         bool reference)
{
    CollectingOutputSink sink;
    options.output = &sink;
    options.referenceEvaluator = reference;
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    if (!scriptsFolder.empty())
        options.scriptsFolder = juce::File(scriptsFolder.string());
    else
    {
        options.writeDump = false;
        options.scriptsFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    }
    RunResult r;
    CollectingLogger logger;
    r.error = RunScriptText(source.data(), (int) source.size(), "t.c", options);
    r.output = sink.text().toStdString();
    r.log = logger.text();
    return r;
}

// Runs a script text under the name "t.c", with the real system headers and a scripts folder
// of the caller's choice, in its translated form as the console runs it; returns the error
// number and every "Script Output" line joined.
inline RunResult runScript(const std::string& source, const std::filesystem::path& scriptsFolder = {},
                           ScriptRunOptions options = {})
{
    return runOnce(source, scriptsFolder, options, false);
}

// As runScript, but the script runs twice: on the token-walking evaluator and in its translated
// form. Both runs must print the same, end with the same error and log the same lines; the
// translated run's result is returned. Only for scripts whose runs repeat (no outside input,
// no built-ins whose effects outlive the run).
inline RunResult runBoth(const std::string& source, const std::filesystem::path& scriptsFolder = {},
                         ScriptRunOptions options = {})
{
    const RunResult reference = runOnce(source, scriptsFolder, options, true);
    const RunResult translated = runOnce(source, scriptsFolder, options, false);
    EXPECT_EQ(translated.output, reference.output) << "output differs from the evaluator's\n" << source;
    EXPECT_EQ(translated.error, reference.error) << "error differs from the evaluator's\n" << source;
    EXPECT_EQ(translated.log, reference.log) << "log differs from the evaluator's\n" << source;
    return translated;
}

// Wraps statements into a main function with the library header.
inline std::string inMain(const std::string& body, const std::string& before = {})
{
    return "#include <qnc.h>\n" + before + "int main()\n{\n" + body + "\n}\n";
}

struct Case
{
    const char* name;
    std::string source;
    std::string expected;
    int error = 0;
};

inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

inline std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

inline void expectCase(const Case& c)
{
    const RunResult r = runBoth(c.source);
    EXPECT_EQ(r.output, c.expected) << c.source;
    EXPECT_EQ(r.error, c.error) << c.source;
}
}
