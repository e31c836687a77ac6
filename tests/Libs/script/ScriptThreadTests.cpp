// The script thread: loading the start-up script, falling back to hello.c, restart and shutdown;
// and the scriptrun tool.
#include "QncRun.h"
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
