// scriptrun [--include-dir DIR] [--scripts-dir DIR] [--no-dump] [--log] [--max-statements N] script.c
// Runs one script headless; its "Script Output" lines go to standard output as they come,
// one per line.
// The exit status is the interpreter's error number (0: the run ended without error).
#include "ScriptInterpreter.h"
#include "FileRead.h"
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Each "Script Output" line is one line of the runner's standard output, as in the console's
// window. What the script itself writes to its standard output goes to standard error.
class StdoutSink : public ScriptOutputSink
{
public:
    explicit StdoutSink(FILE* target) : out(target) {}
    void scriptOutputLine(const juce::String& line) override
    {
        std::fputs(line.toRawUTF8(), out);
        if (!line.endsWithChar('\n'))
            std::fputc('\n', out);
        std::fflush(out);
    }

private:
    FILE* out;
};

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

// The program-wide log goes to standard error only when asked for.
class QuietLogger : public juce::Logger
{
public:
    explicit QuietLogger(bool show) : visible(show) {}
    void logMessage(const juce::String& message) override
    {
        if (visible)
            std::fprintf(stderr, "%s\n", message.toRawUTF8());
    }

private:
    bool visible;
};

int usage()
{
    std::fprintf(stderr, "usage: scriptrun [--include-dir DIR] [--scripts-dir DIR] [--no-dump] [--log] [--max-statements N] script.c\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    ScriptRunOptions options;
    const char* script = nullptr;
    bool showLog = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--include-dir" && i + 1 < argc)
            options.systemIncludeFolder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else if (a == "--scripts-dir" && i + 1 < argc)
            options.scriptsFolder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else if (a == "--log")
            showLog = true;
        else if (a == "--no-dump")
            options.writeDump = false;
        else if (a == "--max-statements" && i + 1 < argc)
            options.maxStatements = std::strtoull(argv[++i], nullptr, 10);
        else if (!a.empty() && a[0] == '-')
            return usage();
        else
            script = argv[i];
    }
    if (script == nullptr)
        return usage();
    QuietLogger logger(showLog);
    juce::Logger::setCurrentLogger(&logger);
    // A regular file only: a named pipe would hold the tool until another program opened it.
    juce::MemoryBlock bytes;
    if (const auto read = readRegularFile(juce::File::getCurrentWorkingDirectory().getChildFile(script), bytes, 64 * 1024 * 1024);
        read.failed())
    {
        std::fprintf(stderr, "scriptrun: cannot open %s: %s\n", script, read.getErrorMessage().toRawUTF8());
        return 2;
    }
    const std::string source(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(script);
    if (options.scriptsFolder == juce::File())
        options.scriptsFolder = file.getParentDirectory();
    std::fflush(stdout);
    FILE* lines = fdopen(dup(1), "w");
    if (lines == nullptr)
        return 3;
    dup2(2, 1);
    StdoutSink sink(lines);
    options.output = &sink;
    options.hostStackBudget = 6u * 1024u * 1024u;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A signal only sets a flag; this watcher turns it into a termination request.
    std::atomic<bool> done { false };
    std::thread watcher([&] {
        while (!done.load())
        {
            if (stopRequested != 0)
            {
                requestScriptTerminate();
                stopRequested = 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int result = RunScriptText(source.data(), (int) source.size(), file.getFullPathName().toRawUTF8(), options);
    done = true;
    watcher.join();
    juce::Logger::setCurrentLogger(nullptr);
    std::fclose(lines);
    return result < 0 ? 3 : result;
}
