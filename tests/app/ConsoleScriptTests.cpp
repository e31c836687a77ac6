// The start-up script in the real console: floods of variables, messages and values from a
// script leave the window answering, memory bounded and SIGTERM honoured; a script that stops
// with an error says so on the screen.
#include "ConsoleProcess.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <fstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
// The most the console's message thread may run within one wait of its window for an answer
// during a flood (the old console ran for as long as the flood lasted), and the time a quit may
// take. The sanitizer build runs everything many times slower; the release tree holds the real
// limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr double answerLimitMs = 2500.0;
constexpr auto quitLimit = 30s;
#else
constexpr double answerLimitMs = 250.0;
constexpr auto quitLimit = 5s;
#endif

// What a flood may add to the console's largest resident size: the script's variables and
// values hold at most 16 MB, and a few of its messages are on their way at a time (the
// sanitizer's allocator keeps freed memory aside for a while).
#if defined(__SANITIZE_ADDRESS__)
constexpr long residentGrowthLimitKb = 1024 * 1024;
#else
constexpr long residentGrowthLimitKb = 128 * 1024;
#endif

// A line of a process's status in kB: "VmRSS:" now, "VmHWM:" the largest so far.
long residentKb(pid_t pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

struct ScriptConsole : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(xserver.ok()) << "Xvfb did not start";
        xserver.makeCurrent();
        atoms = std::make_unique<testsupport::WindowAtoms>();
        console = std::make_unique<consoletest::ConsoleProcess>(home.path(), "");
        console->writeSettings();
        fs::create_directories(scripts());
    }
    void TearDown() override { console = nullptr; }

    fs::path scripts() const { return console->folder() / "scripts"; }
    void writeStartUpScript(const std::string& text) const { std::ofstream(scripts() / "Script.c", std::ios::binary) << text; }

    testsupport::OwnXServer xserver { { "-screen", "0", "1600x900x24" } };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    testsupport::TempDir home { "console-script" };
    std::unique_ptr<consoletest::ConsoleProcess> console;
};

struct Flood
{
    const char* name;
    const char* body;        // main's statements after the declarations of floodScript
    const char* limitShown;  // the log line's start once the flood meets the console's bound
};

// Each floods without end, so that it still runs when the console is asked to quit. megabyte
// is a JSON message of 1 MB, largest one of just under 64 KB and largestValue one of just under
// 32 KB, the largest a message and a value may be.
const Flood floods[] = {
    { "VariablesOfTheirOwnNames", "for (i = 0; ; i++) { sprintf(name, \"flood %d\", i); setintsysvar(name, i); }",
      "Script: variable <flood " },
    { "MessagesOfAMegabyteAndOfTheLargestSizeTaken", "for (;;) { scriptactionmessage(megabyte); scriptactionmessage(largest); }",
      "Script: message of 1048576 bytes not sent" },
    { "ValuesOfAMegabyteAndOfTheLargestSizeTaken",
      "for (i = 0; ; i++) { sprintf(name, \"value %d\", i); setstrsysvar(name, megabyte); setstrsysvar(name, largestValue); }",
      "Script: value of 32000 bytes for <value " },
};

std::string floodScript(const Flood& flood)
{
    return std::string("#include <qnc.h>\n"
                       "char name[64];\n"
                       "char *filled(int bytes)\n"
                       "{\n"
                       "    char *head = \"{\\\"type\\\":\\\"ScriptFlood\\\",\\\"origin\\\":\\\"Script\\\",\\\"data\\\":\\\"\";\n"
                       "    char *text = malloc(bytes + 1);\n"
                       "    memset(text, 'x', bytes);\n"
                       "    memcpy(text, head, strlen(head));\n"
                       "    memcpy(text + bytes - 2, \"\\\"}\", 2);\n"
                       "    text[bytes] = 0;\n"
                       "    return text;\n"
                       "}\n"
                       "int main()\n"
                       "{\n"
                       "    int i;\n"
                       "    char *megabyte = filled(1048576);\n"
                       "    char *largest = filled(65000);\n"
                       "    char *largestValue = filled(32000);\n"
                       "    scriptsenddebugmessage(\"flood starts\");\n    ")
           + flood.body + "\n    return 0;\n}\n";
}

void PrintTo(const Flood& flood, std::ostream* out)
{
    *out << flood.name;
}

struct ScriptFlood : ScriptConsole, ::testing::WithParamInterface<Flood>
{
};
}

// While the start-up script floods, the window answers every time within the limit, the
// console takes no more memory than the script's bounds allow, and SIGTERM ends it at once.
TEST_P(ScriptFlood, LeavesTheWindowAnsweringMemoryBoundedAndTheConsoleQuitting)
{
    const auto& flood = GetParam();
    writeStartUpScript(floodScript(flood));
    ASSERT_TRUE(console->start("flood")) << console->logTail();
    ASSERT_TRUE(console->waitForLog("flood starts", 60s)) << console->logTail();
    const auto pid = console->process->pid();
    {
        testsupport::WindowAnswerProbe probe("BrackmooreTarnwell", pid);
        ASSERT_TRUE(probe.ok()) << "the window is not shown";
        // The console's own start is over once the window answers; from then on every answer
        // counts, until the flood has met the console's bound and the window has answered
        // forty times more (two to three seconds).
        ASSERT_TRUE(testsupport::waitFor([&] { return probe.answers() >= 3; }, 30s))
            << "the window never answers: " << probe.waits() << "\n" << console->logTail();
        probe.reset();
        const int before = probe.answers();
        const auto residentBefore = residentKb(pid, "VmRSS:");
        ASSERT_TRUE(console->waitForLog(flood.limitShown, 120s, false)) << probe.waits() << "\n" << console->logTail();
        ASSERT_TRUE(testsupport::waitFor([&] { return probe.answers() - before >= 40; }, 60s))
            << probe.answers() - before << " answers; " << probe.waits();
        const auto waits = probe.waits();
        EXPECT_TRUE(waits.within(answerLimitMs, testsupport::wallWaitLimitMs)) << waits << "\n" << console->logTail();
        std::printf("%s: %d answers; %s\n", flood.name, probe.answers() - before, testing::PrintToString(waits).c_str());
        EXPECT_LT(residentKb(pid, "VmHWM:") - residentBefore, residentGrowthLimitKb) << "kB";
    }
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(console->process->signal(SIGTERM));
    EXPECT_EQ(console->process->wait(60s), 0) << console->logTail();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, quitLimit);
}

INSTANTIATE_TEST_SUITE_P(StartUpScript, ScriptFlood, ::testing::ValuesIn(floods),
                         [](const ::testing::TestParamInfo<Flood>& info) { return std::string(info.param.name); });

// A start-up script that stops at an error says so where the user is when the console starts:
// in a message box (a script gauge on the layout says it too, as its own tests show), and the
// log; the console runs on.
TEST_F(ScriptConsole, AStartUpScriptThatStopsAtAnErrorIsShownToTheUser)
{
    writeStartUpScript("int main()\n{\n    setintsysvar(\"Speed\", 1);\n    return 0;\n}\n");
    ASSERT_TRUE(console->start("stopped")) << console->logTail();
    const std::string said = "Script.c stopped at line 3: unknown function (error 48). Console functions need #include <qnc.h> at the top.";
    EXPECT_TRUE(console->waitForLog("Script: " + said)) << console->logTail();
    ASSERT_TRUE(testsupport::waitFor([&] {
        console->wake();
        return testsupport::windowWithTitle("Start-up script") != 0;
    }, 30s)) << "the message box";
    // Its button closes it.
    ASSERT_TRUE(xinput::available());
    ASSERT_NE(testsupport::focusWindow("Start-up script"), 0u);
    xinput::key("Return");
    EXPECT_TRUE(testsupport::waitFor([&] {
        console->wake();
        return testsupport::windowWithTitle("Start-up script") == 0;
    }, 30s));
    const auto reply = testsupport::httpExchange(console->port, "GET /console_layout.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 Document follows\r\n", 0), 0u) << reply;
    EXPECT_EQ(console->quit(), 0) << console->logTail();
}
