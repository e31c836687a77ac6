#pragma once
#include "ScriptInterpreter.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace scripttest
{
struct RunResult
{
    int error = 0;
    std::string output;
};

// Runs a script text under the name "t.c", with the real system headers and a scripts folder
// of the caller's choice; returns the error number and every "Script Output" line joined.
inline RunResult runScript(const std::string& source, const std::filesystem::path& scriptsFolder = {},
                           ScriptRunOptions options = {})
{
    CollectingOutputSink sink;
    options.output = &sink;
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    if (!scriptsFolder.empty())
        options.scriptsFolder = juce::File(scriptsFolder.string());
    else
    {
        options.writeDump = false;
        options.scriptsFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    }
    RunResult r;
    r.error = RunScriptText(source.data(), (int) source.size(), "t.c", options);
    r.output = sink.text().toStdString();
    return r;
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
    const RunResult r = runScript(c.source);
    EXPECT_EQ(r.output, c.expected) << c.source;
    EXPECT_EQ(r.error, c.error) << c.source;
}
}
