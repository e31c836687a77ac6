// Device list replies of the largest size a transfer takes, made of one long line or of long
// lines: the list worker reads them in seconds, stops reading when cancelled, and a command
// whose worker is still reading goes at once.
#include "AsyncCgiCommand.h"
#include "ListReplyText.h"
#include "ListTestSupport.h"
#include "WorkerEnd.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace
{
class ListReplies : public ListTest
{
};

// The largest reply the request object keeps is 64 MiB; these stay just below it.
constexpr int64_t replyBytes = 64 * 1024 * 1024 - 4096;

// Time for a pass over such a reply: about a second, five or so in the sanitizer build on a
// loaded machine. Growing a line a character at a time took 50 s for 2 MiB and hours for these.
constexpr auto passLimit = 60s;

using ms = std::chrono::milliseconds;
}

// One pass of each list kind over a reply of one huge line (with and without separators) or
// of long lines, through the simulator: each ends within the limit with the list it should give.
TEST_F(ListReplies, HugeLinesAreReadInSeconds)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());

    struct Case
    {
        const char* name;
        const char* kind;
        const char* path;
        std::string piece;
        std::function<void(const juce::Array<juce::var>&)> check;
    };
    const std::string longActivityLine = "1,2," + std::string(9000, '7') + "\n";
    const std::vector<Case> cases {
        { "events, one line without commas", "events", "/events.cgi", "x",
          [](const auto& m) {
              ASSERT_EQ(m.size(), 1);
              ASSERT_EQ(m[0]["list"].size(), 1);
              EXPECT_EQ(m[0]["list"][0]["title"].toString(), "No matching records");
          } },
        { "events, one line of commas", "events", "/events.cgi", "x,",
          [](const auto& m) {
              ASSERT_EQ(m.size(), 1);
              ASSERT_EQ(m[0]["list"].size(), 1);
              EXPECT_EQ(m[0]["list"][0]["title"].toString(), "x");
          } },
        { "recording parts, one line of commas", "vparts", "/vparts.cgi", "f,",
          [](const auto& m) {
              ASSERT_EQ(m.size(), 1);
              ASSERT_EQ(m[0]["list"].size(), 1);
              EXPECT_EQ(m[0]["list"][0]["file"].toString(), "f");
          } },
        { "activity, lines of 9000 characters", "activity", "/activity.cgi", longActivityLine,
          [&](const auto& m) {
              int added = 0;
              for (const auto& message : m)
                  if (message["action"].toString() == "add")
                      ++added;
              EXPECT_EQ(added, (int) (replyBytes / (int64_t) longActivityLine.size()));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.reset();
        device.addRule({ { "path", c.path }, { "body", c.piece }, { "repeat", std::to_string(replyBytes / (int64_t) c.piece.size()) } });
        ListCollector out;
        auto list = std::make_unique<HttpListObject>();
        list->addListener(&out);
        const auto start = std::chrono::steady_clock::now();
        list->startRequest(listRequest(device, c.kind));
        if (! list->waitForThreadToExit((int) ms(passLimit).count()))
        {
            // Deleting the worker would wait for the rest of its pass.
            list.release();
            ADD_FAILURE() << "the pass took longer than " << passLimit.count() << " s";
            continue;
        }
        const auto took = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - start);
        std::printf("%s: %lld ms\n", c.name, (long long) took.count());
        EXPECT_FALSE(device.requestsTo(c.path).isEmpty());
        c.check(out.all());
    }
}

// A command whose worker is reading a huge reply goes at once: the worker ends on the ending
// thread, and what it finds reaches no one.
TEST_F(ListReplies, ACommandGoesAtOnceWhileItsWorkerReadsAHugeReply)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/events.cgi" }, { "body", "x," }, { "repeat", std::to_string(replyBytes / 2) } });

    struct Relay : AsyncCgiCommand::Listener
    {
        void commandFinished(const juce::var&) override { ++calls; }
        std::atomic<int> calls { 0 };
    } relay;
    auto command = std::make_unique<AsyncCgiCommand>();
    command->addListener(&relay);
    command->start(listRequest(device, "events"));
    // The reply is in: the worker reads it from here on.
    ASSERT_TRUE(eventually([&] { return log.contains("HttpRequestObject reply_size 67104768"); }, 60s)) << log.dump();

    const auto start = std::chrono::steady_clock::now();
    command.reset();
    const auto took = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - start);
    const int heard = relay.calls.load();
    EXPECT_LT(took, 1000ms) << "the command waited for its worker's reading";
    EXPECT_TRUE(workerend::waitUntilAllEnded(30000)) << "the worker did not end";
    EXPECT_EQ(relay.calls.load(), heard) << "a gone command's listener heard the worker";
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}

// The line and column readings: where lines end, what is kept, and stopping when cancelled.
TEST(ListReplyText, LinesColumnsAndCancelling)
{
    const auto linesOf = [](const juce::String& text) {
        juce::StringArray lines;
        listreply::forEachLine(text, nullptr, [&](const juce::String& line) {
            lines.add(line);
            return true;
        });
        return lines;
    };
    EXPECT_EQ(linesOf("a\r\nb\nc\rd"), juce::StringArray({ "a", "b", "c", "d" }));
    EXPECT_EQ(linesOf("a\n\n\r\nb\n"), juce::StringArray({ "a", "", "", "b" })) << "empty pieces between ends are kept";
    EXPECT_EQ(linesOf("\r\r\n"), juce::StringArray({ "", "" }));
    const auto accented = juce::String::fromUTF8("\xc3\xa9t\xc3\xa9"), euro = juce::String::fromUTF8("\xe2\x82\xac");
    EXPECT_EQ(linesOf(accented + "\n" + euro), juce::StringArray(accented, euro));
    EXPECT_TRUE(linesOf({}).isEmpty());

    EXPECT_EQ(listreply::splitColumns("a,,b,", 10), juce::StringArray({ "a", "", "b", "" }));
    EXPECT_EQ(listreply::splitColumns("a,b,c,d", 3), juce::StringArray({ "a", "b", "c,d" })) << "the last column keeps the rest";
    EXPECT_EQ(listreply::splitColumns("", 5), juce::StringArray({ "" }));

    // Asked before each line: a cancel after the second line reads no third.
    int asked = 0;
    juce::StringArray taken;
    EXPECT_FALSE(listreply::forEachLine("1\n2\n3\n4\n", [&] { return ++asked > 2; }, [&](const juce::String& line) {
        taken.add(line);
        return true;
    }));
    EXPECT_EQ(taken, juce::StringArray({ "1", "2" }));

    // Asked within a long line too: a cancel during it hands on nothing.
    const juce::String longLine = juce::String::repeatedString("y", 8 * 1024 * 1024);
    int handed = 0;
    asked = 0;
    EXPECT_FALSE(listreply::forEachLine(longLine, [&] { return ++asked > 3; }, [&](const juce::String&) {
        ++handed;
        return true;
    }));
    EXPECT_EQ(handed, 0);
}
