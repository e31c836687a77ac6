#include "QncRun.h"
#include "FileWrite.h"
#include "FileRead.h"
#include "Logging.h"
#include "ScriptRunStatus.h"
#include <cstdio>
#include <string_view>
#include <cstring>

namespace
{
std::atomic<QncRun*> theInstance { nullptr };

// Reads at most limit bytes of a regular file; why not when it does not open (a named pipe
// would hold the script thread, and with it the console's end, until another program opened it).
juce::Result readFile(const std::string& path, std::vector<char>& buffer, size_t limit, size_t& length)
{
    RegularFile f;
    if (auto opened = f.open(path.c_str()); opened.failed())
        return opened;
    const auto got = f.read(buffer.data(), limit);
    length = got < 0 ? 0 : (size_t) got;
    // A script saved by an editor elsewhere may start with a byte-order mark.
    if (const size_t mark = utf8ByteOrderMarkLength(buffer.data(), length); mark > 0)
    {
        std::memmove(buffer.data(), buffer.data() + mark, length - mark);
        length -= mark;
    }
    buffer[length] = 0;
    return juce::Result::ok();
}

bool isMissing(const juce::Result& read)
{
    return read.getErrorMessage() == "it does not exist";
}
}

QncRun::QncRun(const juce::String& path, const ScriptRunOptions& options)
    : juce::Thread("Script", stackSize), scriptPath(path), runOptions(options), source(sourceBufferSize, 0)
{
    // Nested calls may use most of the thread's own stack.
    if (runOptions.hostStackBudget < stackSize / 2)
        runOptions.hostStackBudget = stackSize - 4u * 1024u * 1024u;
    runOptions.stopFlag = &stopRequested;
    theInstance.store(this);
    running = 0;
    startThread();
}

QncRun::~QncRun()
{
    stopRequested = true;
    signalThreadShouldExit();
    requestScriptTerminate();
    logPrintf("Script Exit wait Start");
    for (int step = 0; step < 6 && isThreadRunning(); ++step)
        juce::Thread::sleep(100);
    if (isThreadRunning())
        logPrintf("Script Exit Forced End %s", std::string(77, '>').c_str());
    stopThread(2000);
    QncRun* self = this;
    theInstance.compare_exchange_strong(self, nullptr);
}

QncRun* QncRun::instance()
{
    return theInstance.load();
}

void QncRun::restartScript()
{
    if (running.load() != 0)
    {
        restart = 1;
        stopRequested = true;
        requestScriptTerminate();
        logPrintf("Script Restart Start");
        return;
    }
    startThread();
}

void QncRun::run()
{
    const std::string path = scriptPath.toStdString();
    do
    {
        restart = 0;
        logString("Loading script settings: %s", scriptPath.toRawUTF8());
        const auto slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? path : path.substr(0, slash);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const auto dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name = name.substr(0, dot);
        const std::string filePath = folder + "/" + name + ".c";

        size_t length = 0;
        source[0] = 0;
        if (const auto read = readFile(filePath, source, sourceBufferSize - 1, length); read.failed() && ! isMissing(read))
        {
            // Something is there that is no script: it is neither run nor replaced.
            length = 0;
            source[0] = 0;
            logPrintf("Script file %s is not read: %s", filePath.c_str(), read.getErrorMessage().toRawUTF8());
            ScriptRunStatus status;
            status.script = juce::String::fromUTF8(filePath.c_str());
            status.startUp = firstRun;
            firstRun = false;
            status.state = ScriptRunStatus::State::failed;
            status.notRead = read.getErrorMessage();
            scriptstatus::publish(status);
        }
        else if (read.failed())
        {
            length = 0;
            source[0] = 0;
            logPrintf("Script file not found");
            const std::string hello = folder + "/hello.c";
            if (readFile(hello, source, sourceBufferSize - 1, length).failed())
            {
                logPrintf("Failed to open %s : ", hello.c_str());
                length = 0;
                source[0] = 0;
            }
            else if (length > 0)
            {
                const auto copied = writeFileAtomically(juce::File(juce::String::fromUTF8(filePath.c_str())), source.data(), (size_t) length,
                                                        ownerOnlyFileMode);
                if (copied.failed())
                    logPrintf("%s not written: %s", filePath.c_str(), copied.getErrorMessage().toRawUTF8());
            }
        }
        if (length > 0 && !threadShouldExit())
        {
            ScriptRunStatus status;
            status.script = juce::String::fromUTF8(filePath.c_str());
            status.startUp = firstRun;
            status.includesConsoleHeader = std::string_view(source.data(), length).find("qnc.h") != std::string_view::npos;
            firstRun = false;
            status.state = ScriptRunStatus::State::running;
            scriptstatus::publish(status);

            ScriptRunStatistics statistics;
            auto options = runOptions;
            options.statistics = runOptions.statistics != nullptr ? runOptions.statistics : &statistics;
            stopRequested = false;
            running = 1;
            result = RunScriptText(source.data(), (int) length, filePath.c_str(), options);
            running = 0;
            logPrintf("Program %s finished", filePath.c_str());

            const int ended = result.load();
            status.error = ended;
            if (ended != 0)
            {
                status.state = ScriptRunStatus::State::failed;
                status.errorFile = juce::String::fromUTF8(options.statistics->errorFile.c_str());
                status.line = options.statistics->errorLine;
                logPrintf("Script: %s", status.describe().toRawUTF8());
            }
            else
                status.state = stopRequested.load() ? ScriptRunStatus::State::stopped : ScriptRunStatus::State::finished;
            scriptstatus::publish(status);
        }
    } while (restart.load() != 0 && !threadShouldExit());
    logPrintf("Program thread %s finished", path.c_str());
}
