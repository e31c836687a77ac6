#include "LogRedaction.h"
#include "Logging.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Captures what the log hands to the framework logger.
struct CapturingLogger : juce::Logger
{
    juce::StringArray lines;
    std::mutex lock;
    std::atomic<bool> keep { true };
    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (keep)
            lines.add(message);
    }
};

struct LogCapture : ::testing::Test
{
    CapturingLogger logger;
    void SetUp() override { juce::Logger::setCurrentLogger(&logger); }
    void TearDown() override { juce::Logger::setCurrentLogger(nullptr); }
    juce::String messagePart(const juce::String& line) { return line.fromFirstOccurrenceOf(" :", false, false); }
};
}

TEST_F(LogCapture, PrefixIsHourMinutesSecondsAndMilliseconds)
{
    logPrintf("x=%d", 5);
    ASSERT_EQ(logger.lines.size(), 1);
    const auto line = logger.lines[0];
    EXPECT_EQ(line, getLastLogLine());
    // "9:05:07.042 :x=5" or "19:05:07.042 :x=5": hour without a leading zero, no blank after the colon.
    EXPECT_TRUE(line.matchesWildcard("?:??:??.??? :x=5", false) || line.matchesWildcard("??:??:??.??? :x=5", false)) << line;
    EXPECT_FALSE(line.matchesWildcard("0?:*", false)) << line;   // "0:12:..." past midnight, never "00:" or "09:"
    const auto hour = line.upToFirstOccurrenceOf(":", false, false).getIntValue();
    EXPECT_TRUE(hour >= 0 && hour < 24);
}

TEST_F(LogCapture, OnlyOneTrailingNewlineIsDropped)
{
    const struct { const char* message; const char* expected; } cases[] = {
        { "plain\n", "plain" },
        { "crlf\r\n", "crlf\r" },
        { "two\n\n", "two\n" },
        { "inner\nline", "inner\nline" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        logPrintf("%s", c.message);
        EXPECT_EQ(messagePart(getLastLogLine()), juce::String(c.expected)) << c.message;
    }
}

TEST_F(LogCapture, BytesAboveAsciiBecomeCarets)
{
    logPrintf("name=%s", "caf\xc3\xa9");
    EXPECT_EQ(messagePart(getLastLogLine()), "name=caf^^");
    EXPECT_EQ(messagePart(logger.lines[0]), "name=caf^^");
    // A non-ASCII character in a format takes its UTF-8 form: two carets.
    logString("\xc3\xa9=%d", 1);
    EXPECT_EQ(messagePart(getLastLogLine()), "^^=1");
}

TEST_F(LogCapture, LongMessageIsCutTo29968Characters)
{
    const std::string big(40000, 'a');
    logPrintf("%s", big.c_str());
    const auto message = messagePart(getLastLogLine());
    EXPECT_EQ(message.length(), 29968);
    EXPECT_TRUE(message.containsOnly("a"));
}

TEST_F(LogCapture, AllEntryPointsFormatTheSameWay)
{
    logPrintfScript("s%d", 1);
    EXPECT_EQ(messagePart(getLastLogLine()), "s1");
    logString("t%s", "2");
    EXPECT_EQ(messagePart(getLastLogLine()), "t2");
}

TEST_F(LogCapture, LastLineIsAlwaysOneWholeLine)
{
    logger.keep = false;
    // The last line before the writers start is one of theirs, not what an earlier test left.
    logPrintf("%s", std::string(100, 'a').c_str());
    std::atomic<bool> stop { false };
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([t, &stop] {
            const std::string body((size_t) (100 + t * 5000), (char) ('a' + t));
            while (! stop)
                logPrintf("%s", body.c_str());
        });
    for (int i = 0; i < 2000; ++i)
    {
        const auto message = messagePart(getLastLogLine());
        if (message.isEmpty())
            continue;
        ASSERT_TRUE(message.containsOnly(message.substring(0, 1))) << "torn line: " << message.substring(0, 80);
        ASSERT_EQ(message.length(), 100 + (message[0] - 'a') * 5000);
    }
    stop = true;
    for (auto& w : writers)
        w.join();
}

TEST(LogRedaction, HidesEveryPassKeyAndUrlPasswordAndNothingElse)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        // JSON as the framework writes it, on many lines and on one, at any depth.
        { "{\n  \"user\": \"op\",\n  \"pass_video\": \"s3cret\",\n  \"url\": \"10.0.0.1\"\n}",
          "{\n  \"user\": \"op\",\n  \"pass_video\": \"***\",\n  \"url\": \"10.0.0.1\"\n}" },
        { R"({"data":{"cameraList":[{"Pass_Menu":"a\"b","title":"Gate"}],"pass":1234}})",
          R"({"data":{"cameraList":[{"Pass_Menu":"***","title":"Gate"}],"pass":***}})" },
        { R"({"pass_video": "", "password": null, "passes": true})", R"({"pass_video": "***", "password": null, "passes": true})" },
        // JSON quoted inside a JSON string.
        { R"({"reply":"{\"pass_video\":\"inner\",\"x\":1}"})", R"({"reply":"{\"pass_video\":\"***\",\"x\":1}"})" },
        // A line cut off inside the value.
        { R"({"pass_download": "cut off her)", R"({"pass_download": "***)" },
        // Queries, forms and words.
        { "/set.cgi?user=a&pass=b&x=1", "/set.cgi?user=a&pass=***&x=1" },
        { "POST body user=admin&password=hunter2", "POST body user=admin&password=***" },
        { "login failed pass_menu=xyz for site", "login failed pass_menu=*** for site" },
        { "/a?bypass=1 compass=north", "/a?bypass=1 compass=north" },
        // URLs.
        { "https://op:secret@10.0.0.1:443/a?b=1", "https://op:***@10.0.0.1:443/a?b=1" },
        { "connect to http://admin:pw@cam.local and rtsp://u:v@x", "connect to http://admin:***@cam.local and rtsp://u:***@x" },
        { "http://10.0.0.1/a?x=a@b http://user@host", "http://10.0.0.1/a?x=a@b http://user@host" },
        // Nothing to hide.
        { "plain text: 5 passengers", "plain text: 5 passengers" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactSecretsForLog(c.in), std::string(c.out)) << c.in;
}

TEST_F(LogCapture, EveryEntryPointLogsThroughTheRedaction)
{
    logPrintf("%s", "{\"pass_video\": \"one\"}");
    logString("url %s", "http://u:two@h/");
    logPrintfScript("pass=%s", "three");
    ASSERT_EQ(logger.lines.size(), 3);
    for (const auto& line : logger.lines)
        for (const char* secret : { "one", "two", "three" })
            EXPECT_FALSE(line.contains(secret)) << line;
    EXPECT_EQ(messagePart(logger.lines[0]), "{\"pass_video\": \"***\"}");
    EXPECT_FALSE(getLastLogLine().contains("three"));
}

// Without a logger of the program's own the lines go to standard error, where a test or a user
// reads them: lines that threads log at the same time each stay one whole line.
TEST(LogOutput, LinesOfThreadsLoggingAtOnceStayWholeOnStandardError)
{
    ASSERT_EQ(juce::Logger::getCurrentLogger(), nullptr);
    char name[] = "/tmp/bt-log-output-XXXXXX";
    const int file = ::mkstemp(name);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    std::cerr.flush();
    const int savedError = ::dup(2);
    ::dup2(file, 2);
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([t] {
                const std::string body((size_t) (40 + t * 30), (char) ('a' + t));
                for (int i = 0; i < 2000; ++i)
                    logPrintf("%s", body.c_str());
            });
        for (auto& w : writers)
            w.join();
    }
    std::fflush(stderr);
    std::cerr.flush();
    ::dup2(savedError, 2);
    ::close(savedError);
    ::close(file);
    const auto text = juce::File(name).loadFileAsString();
    juce::File(name).deleteFile();

    const auto lines = juce::StringArray::fromLines(text.trimEnd());
    EXPECT_EQ(lines.size(), 8000);
    int torn = 0;
    juce::String first;
    for (const auto& line : lines)
    {
        const auto message = line.fromFirstOccurrenceOf(" :", false, false);
        const bool whole = message.isNotEmpty() && message.containsOnly(message.substring(0, 1))
                           && message.length() == 40 + (message[0] - 'a') * 30;
        if (! whole && torn++ == 0)
            first = line;
    }
    EXPECT_EQ(torn, 0) << "first torn line: " << first.substring(0, 200);
}
