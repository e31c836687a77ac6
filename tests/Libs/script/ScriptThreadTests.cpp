// The script thread: loading the start-up script, falling back to hello.c, restart and shutdown;
// and the scriptrun tool.
#include "QncRun.h"
#include "ScriptRunStatus.h"
#include "ScriptTestSupport.h"
#include <atomic>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
ScriptRunOptions optionsFor(const testsupport::TempDir& dir)
{
    ScriptRunOptions options;
    options.scriptsFolder = juce::File(dir.path().string());
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    return options;
}

struct GlobalSink
{
    CollectingOutputSink sink;
    GlobalSink() { setScriptOutputSink(&sink); }
    ~GlobalSink() { setScriptOutputSink(nullptr); }
    bool waitForText(const juce::String& text)
    {
        return testsupport::waitFor([&] { return sink.text().contains(text); }, std::chrono::seconds(10));
    }
};

TEST(ScriptThread, RunsTheStartUpScript)
{
    testsupport::TempDir dir("run");
    std::ofstream(dir / "Script.c") << "#include <qnc.h>\nint main() { printf(\"started\"); return 0; }\n";
    GlobalSink out;
    QncRun run((dir / "Script.c").string(), optionsFor(dir));
    ASSERT_TRUE(out.waitForText("started"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !run.isThreadRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(run.lastResult(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "Script.cpp"));
    EXPECT_EQ(QncRun::instance(), &run);
}

// Editors elsewhere save scripts with a byte-order mark in front: the script and its include
// files run as written.
TEST(ScriptThread, AScriptAndItsIncludeSavedWithAByteOrderMarkRun)
{
    testsupport::TempDir dir("bom");
    const std::string mark = "\xEF\xBB\xBF";
    std::ofstream(dir / "greeting.h", std::ios::binary) << mark << "#define GREETING \"marked\"\n";
    std::ofstream(dir / "Script.c", std::ios::binary)
        << mark << "#include <qnc.h>\n#include \"greeting.h\"\nint main() { printf(GREETING); return 0; }\n";
    GlobalSink out;
    QncRun run((dir / "Script.c").string(), optionsFor(dir));
    ASSERT_TRUE(out.waitForText("marked")) << out.sink.text();
    EXPECT_TRUE(testsupport::waitFor([&] { return !run.isThreadRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(run.lastResult(), 0);
}

// The script's path goes into the log as text: a folder named like a printf
// format must neither crash the thread nor change what is logged.
TEST(ScriptThread, PathWithFormatCharactersIsLoggedAsText)
{
    testsupport::TempDir base("fmt");
    const auto folder = base.path() / "%s%n%s";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Script.c") << "#include <qnc.h>\nint main() { printf(\"ok\"); return 0; }\n";
    GlobalSink out;
    ScriptRunOptions options;
    options.scriptsFolder = juce::File(folder.string());
    options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
    QncRun run((folder / "Script.c").string(), options);
    ASSERT_TRUE(out.waitForText("ok"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !run.isThreadRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(run.lastResult(), 0);
}

TEST(ScriptThread, MissingScriptIsCopiedFromHello)
{
    testsupport::TempDir dir("hello");
    std::ofstream(dir / "hello.c") << "#include <qnc.h>\nint main() { printf(\"hello\"); return 0; }\n";
    GlobalSink out;
    QncRun run((dir / "Script.c").string(), optionsFor(dir));
    ASSERT_TRUE(out.waitForText("hello"));
    EXPECT_EQ(testsupport::readFile(dir / "Script.c"), testsupport::readFile(dir / "hello.c"));
}

TEST(ScriptThread, NothingRunsWithoutScriptOrHello)
{
    testsupport::TempDir dir("none");
    GlobalSink out;
    QncRun run((dir / "Script.c").string(), optionsFor(dir));
    EXPECT_TRUE(testsupport::waitFor([&] { return !run.isThreadRunning(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(out.sink.lines().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir / "Script.c"));
}

// A named pipe in the start-up script's place held the script thread in its opening until
// another program opened the pipe, and the console's end waited for it. It is neither run nor
// replaced by hello.c, and the thread ends at once.
TEST(ScriptThread, AStartUpScriptThatIsANamedPipeIsNotReadNorReplaced)
{
    testsupport::TempDir dir("pipescript");
    const auto pipe = (dir / "Script.c").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(dir / "hello.c") << "#include <qnc.h>\nint main() { printf(\"hello\"); return 0; }\n";
    std::atomic<bool> done { false };
    std::thread release([&] {
        testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    });
    scripttest::CollectingLogger logged;
    GlobalSink out;
    {
        QncRun run(pipe, optionsFor(dir));
        EXPECT_TRUE(testsupport::waitFor([&] { return ! run.isThreadRunning(); }, std::chrono::seconds(10)));
    }
    done = true;
    release.join();
    EXPECT_NE(logged.text().find("Script file " + pipe + " is not read: it is not a regular file (a named pipe)"), std::string::npos)
        << logged.text();
    EXPECT_TRUE(out.sink.lines().isEmpty());
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "Script.c"));
    // What the Script gauge and the start-up notice show.
    const auto status = scriptstatus::current();
    EXPECT_EQ(status.state, ScriptRunStatus::State::failed);
    EXPECT_TRUE(status.startUp);
    EXPECT_EQ(status.describe().toStdString(), "Script.c is not run: it cannot be read, it is not a regular file (a named pipe).");
}

TEST(ScriptThread, RestartStopsAnEndlessLoopAndRunsTheSavedFile)
{
    testsupport::TempDir dir("restart");
    std::ofstream(dir / "Script.c") << "int main() { while (1) ; }\n";
    GlobalSink out;
    QncRun run((dir / "Script.c").string(), optionsFor(dir));
    ASSERT_TRUE(testsupport::waitFor([&] { return run.isScriptRunning(); }, std::chrono::seconds(5)));
    std::ofstream(dir / "Script.c", std::ios::trunc) << "#include <qnc.h>\nint main() { printf(\"second\"); return 0; }\n";
    run.restartScript();
    ASSERT_TRUE(out.waitForText("second"));
    // Restarting a finished thread runs the file again.
    ASSERT_TRUE(testsupport::waitFor([&] { return !run.isThreadRunning(); }, std::chrono::seconds(5)));
    run.restartScript();
    EXPECT_TRUE(testsupport::waitFor([&] { return out.sink.text() == "secondsecond"; }, std::chrono::seconds(5)));
}

TEST(ScriptThread, ShutdownEndsASleepingScriptPromptly)
{
    testsupport::TempDir dir("shutdown");
    // A minute's sleep, which only a wake-up ends before the shutdown gives up waiting and
    // ends the thread by force (and says so).
    std::ofstream(dir / "Script.c") << "#include <qnc.h>\nint main() { while (1) sleep(60000); }\n";
    scripttest::CollectingLogger logged;
    auto run = std::make_unique<QncRun>((dir / "Script.c").string(), optionsFor(dir));
    ASSERT_TRUE(testsupport::waitFor([&] { return run->isScriptRunning(); }, std::chrono::seconds(5)));
    run.reset();
    EXPECT_NE(logged.text().find("Script Exit wait Start"), std::string::npos) << logged.text();
    EXPECT_EQ(logged.text().find("Script Exit Forced End"), std::string::npos) << "the sleeping script was not woken\n" << logged.text();
}

// Each run says for the screen how it ended: where and why it stopped, in the script or in a
// file it includes, with what to do for an unknown function without <qnc.h> and for a last line
// without a line end; the run the thread began with is the start-up run, a restart is not.
TEST(ScriptThread, EachRunSaysHowItEnded)
{
    struct Case
    {
        const char* name;
        std::string script;
        ScriptRunStatus::State state;
        std::string said;
    };
    const Case cases[] = {
        { "ended", "#include <qnc.h>\nint main()\n{\n    return 0;\n}\n", ScriptRunStatus::State::finished, "Script.c ended." },
        { "no qnc.h", "int main()\n{\n    setintsysvar(\"a\", 1);\n    return 0;\n}\n", ScriptRunStatus::State::failed,
          "Script.c stopped at line 3: unknown function (error 48). Console functions need #include <qnc.h> at the top." },
        { "with qnc.h", "#include <qnc.h>\nint main()\n{\n    nosuch(1);\n    return 0;\n}\n", ScriptRunStatus::State::failed,
          "Script.c stopped at line 4: unknown function (error 48)." },
        { "no last line end", "#include <qnc.h>\nint main()\n{\n    return 0;\n}", ScriptRunStatus::State::failed,
          "Script.c stopped at line 5: line too long (error 60). Every line, the last one too, must end with a line end." },
        { "in an include", "#include <qnc.h>\n#include \"broken.h\"\nint main() { return 0; }\n", ScriptRunStatus::State::failed,
          "Script.c stopped at line 2 of broken.h: #error directive (error 97)." },
        { "at run time", "#include <qnc.h>\nint main()\n{\n    int z = 0;\n    return 1 / z;\n}\n", ScriptRunStatus::State::failed,
          "Script.c stopped at line 5: divide by 0 (error 27)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir("status");
        std::ofstream(dir / "broken.h") << "#define FINE 1\n#error broken\n";
        std::ofstream(dir / "Script.c", std::ios::binary) << c.script;
        GlobalSink out;
        QncRun run((dir / "Script.c").string(), optionsFor(dir));
        ASSERT_TRUE(testsupport::waitFor([&] { return ! run.isThreadRunning(); }, std::chrono::seconds(10)));
        const auto status = scriptstatus::current();
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.describe().toStdString(), c.said);
        EXPECT_EQ(status.script.toStdString(), (dir / "Script.c").string());
        EXPECT_TRUE(status.startUp);

        run.restartScript();
        ASSERT_TRUE(testsupport::waitFor([&] { return ! run.isThreadRunning() && ! scriptstatus::current().startUp; }, std::chrono::seconds(10)));
        EXPECT_EQ(scriptstatus::current().describe().toStdString(), c.said) << "a restart ends as the first run did";
    }
}

// A run ended on request (a restart, the console's end) was stopped, not failed.
TEST(ScriptThread, ARunEndedOnRequestWasStopped)
{
    testsupport::TempDir dir("stopped");
    std::ofstream(dir / "Script.c") << "int main() { while (1) ; }\n";
    auto run = std::make_unique<QncRun>((dir / "Script.c").string(), optionsFor(dir));
    ASSERT_TRUE(testsupport::waitFor([&] { return run->isScriptRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(scriptstatus::current().state, ScriptRunStatus::State::running);
    EXPECT_EQ(scriptstatus::current().describe(), "Script.c runs.");
    run.reset();
    EXPECT_EQ(scriptstatus::current().state, ScriptRunStatus::State::stopped);
    EXPECT_EQ(scriptstatus::current().describe(), "Script.c was stopped.");
}

TEST(ScriptRunTool, PrintsScriptOutputLinesAndExitsWithTheErrorNumber)
{
    testsupport::TempDir dir("tool");
    std::ofstream(dir / "job.c") << "#include <qnc.h>\nint main()\n{\n printf(\"a\");\n printf(\"b\\n\");\n puts(\"c\");\n return 1 / 0;\n}\n";
    const auto out = dir / "out.txt";
    testsupport::ChildProcess child({ BT_SCRIPTRUN, "--include-dir", BT_SCRIPT_SYSTEM_INCLUDES, (dir / "job.c").string() }, out);
    EXPECT_EQ(child.wait(std::chrono::seconds(20)), 27);
    const std::string text = testsupport::readFile(out);
    EXPECT_NE(text.find("a\nb\nc\nScript: error 27 : divide by 0 (" + (dir / "job.c").string() + ":7)\n"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir / "job.cpp"));
}
}
