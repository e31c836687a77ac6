/*
 * Checks the crash log from the text of a single record up to a process killed by a signal. The
 * tests write to files in temporary folders and read them back, so they pin down both the wording
 * and what happens to earlier content. A record starts with the last line logged, which is why
 * some tests call logPrintf just before they append or crash. The receiver for reported exceptions
 * is global state, so the test that installs one also removes it.
 */
#include "CrashLog.h"
#include "Logging.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps SIGSEGV for its own report and ignores a program's handler for it
// unless told otherwise; the crash record is such a handler, and its test needs it called.
extern "C" const char* __asan_default_options()
{
    return "allow_user_segv_handler=1";
}
#endif

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}
}

TEST(CrashRecord, ThreePartsInTheExactForm)
{
    // juce::Time counts months from 0, so 2 is March here and 11 further down is December. The
    // expected text pads minutes and seconds but not day or hour.
    const juce::Time t(2024, 2, 5, 9, 5, 7, 0, true);   // 5 March 2024, 09:05:07 local
    const std::runtime_error e("bad index");
    const auto record = buildCrashRecord("9:05:06.999 :last line", t, "SiteDatabase::action_get_download_details",
                                         "/src/SiteDatabase.cpp", 812, &e);
    EXPECT_EQ(record, "9:05:06.999 :last line\r\n"
                      "5 Mar 2024 9:05:07 Brackmoore 02000067: unhandledException "
                      "(SiteDatabase::action_get_download_details) sourceFilename /src/SiteDatabase.cpp line 812\r\n"
                      "bad index");
    // Without an exception object the record ends with the line end of the second part.
    const auto bare = buildCrashRecord("x", juce::Time(2023, 11, 31, 23, 59, 0, 0, true), "f", "g.cpp", 1, nullptr);
    EXPECT_EQ(bare, "x\r\n31 Dec 2023 23:59:00 Brackmoore 02000067: unhandledException (f) sourceFilename g.cpp line 1\r\n");
}

TEST(CrashRecord, AppendsInCallOrderAndNeverRemoves)
{
    testsupport::TempDir dir("crash");
    const auto log = asFile(dir / "Crash.log");
    // The old text has no line end, so the check for it at the start also shows that it is kept as
    // it was.
    ASSERT_TRUE(log.replaceWithText("older record"));

    logPrintf("before first");
    const std::logic_error first("first");
    ASSERT_TRUE(appendCrashRecord(log, &first, "a.cpp", 10, "A::run"));
    logPrintf("before second");
    ASSERT_TRUE(appendCrashRecord(log, nullptr, "b.cpp", 20, "B::run"));

    const auto text = log.loadFileAsString();
    EXPECT_TRUE(text.startsWith("older record")) << text;
    const auto firstAt = text.indexOf(":before first\r\n");
    const auto secondAt = text.indexOf(":before second\r\n");
    // indexOf gives -1 for missing text, and 0 would mean that the older record is gone; both fail
    // here.
    ASSERT_GT(firstAt, 0);
    ASSERT_GT(secondAt, firstAt);
    EXPECT_TRUE(text.contains("(A::run) sourceFilename a.cpp line 10\r\nfirst"));
    EXPECT_TRUE(text.endsWith("(B::run) sourceFilename b.cpp line 20\r\n"));
}

TEST(CrashRecord, MissingFolderDropsTheRecord)
{
    testsupport::TempDir dir("crash");
    // The folder is never created, and the append must not create it either.
    const auto log = asFile(dir / "absent" / "Crash.log");
    EXPECT_FALSE(appendCrashRecord(log, nullptr, "a.cpp", 1, "f"));
    EXPECT_FALSE(log.getParentDirectory().exists());
}

TEST(CrashRecord, ConcurrentAppendsStayWhole)
{
    testsupport::TempDir dir("crash");
    const auto log = asFile(dir / "Crash.log");
    constexpr int threads = 6, perThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each thread writes a single letter of its own, so a record torn by another thread
            // would break the run of 3000.
            const std::runtime_error e(std::string(3000, (char) ('a' + t)));
            for (int i = 0; i < perThread; ++i)
                appendCrashRecord(log, &e, "w.cpp", t, "Worker::run");
        });
    for (auto& w : workers)
        w.join();

    // Every record is "<line>\r\n<time> Brackmoore ...\r\n<3000 equal letters>".
    const auto text = log.loadFileAsString();
    int records = 0;
    for (int t = 0; t < threads; ++t)
    {
        const juce::String body = juce::String::repeatedString(juce::String::charToString((juce::juce_wchar) ('a' + t)), 3000);
        // The marker spans the end of the header and the whole body, so a record counts only if no
        // other text got in between. All 6 * 50 = 300 must be found.
        const auto marker = "Worker::run) sourceFilename w.cpp line " + juce::String(t) + "\r\n" + body;
        for (int at = text.indexOf(marker); at >= 0; at = text.indexOf(at + 1, marker))
            ++records;
    }
    EXPECT_EQ(records, threads * perThread);
}

TEST(CrashRecord, ReportsReachTheInstalledReceiverOnly)
{
    // Static locals can be used in the receiver below without a capture.
    static int calls = 0;
    static juce::String lastFunction;
    // Nothing is installed yet, so this report must not add to calls, which ends at 1.
    sendUnhandledException(nullptr, "x.cpp", 1, "nobody listens");
    setUnhandledExceptionReceiver([](const std::exception*, const char*, int, const char* f) {
        ++calls;
        lastFunction = f;
    });
    try
    {
        throw std::out_of_range("x");
    }
    // The macro supplies the catch part of the try block above; its argument arrives at the
    // receiver as the function name.
    BT_CATCH_AND_REPORT("Test::operation")
    setUnhandledExceptionReceiver(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastFunction, "Test::operation");
}

// A fatal signal leaves one record with the last log line before the process ends with that
// signal; records already in the file stay.
TEST(CrashRecord, FatalSignalAppendsTheLastLogLineAndEndsWithTheSignal)
{
    // The child is forked, so it writes to the folder this process made.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case
    {
        int sig;
        const char* name;
        void (*fault)();
    };
    const Case cases[] = {
        { SIGSEGV, "SIGSEGV", [] { std::raise(SIGSEGV); } },
        { SIGABRT, "SIGABRT", [] { std::abort(); } },
        { SIGFPE, "SIGFPE", [] { std::raise(SIGFPE); } },
        { SIGBUS, "SIGBUS", [] { std::raise(SIGBUS); } },
    };
    for (const auto& c : cases)
    {
        testsupport::TempDir dir("crash");
        const auto log = asFile(dir / "Crash.log");
        ASSERT_TRUE(log.replaceWithText("older record\r\n"));
        // The block runs in the child. The parent passes only if the child was killed by this very
        // signal, so a handler that exits normally would fail; the empty pattern accepts any error
        // output.
        EXPECT_EXIT(
            {
                installFatalSignalRecord(log);
                logPrintf("the line before the %s", c.name);
                c.fault();
            },
            ::testing::KilledBySignal(c.sig), "");
        const auto text = log.loadFileAsString();
        EXPECT_TRUE(text.startsWith("older record\r\n")) << text;
        // The name is followed by ")" here, so the name directly before a line end marks the
        // logged line, and the search for the time below relies on that.
        const auto expectedEnd = juce::String(" Brackmoore 02000067: fatal signal ") + juce::String(c.sig) + " (" + c.name + ")\r\n";
        EXPECT_TRUE(text.endsWith(expectedEnd)) << text;
        EXPECT_TRUE(text.contains(juce::String(":the line before the ") + c.name + "\r\n")) << text;
        // The time between them is the crash record's, in local time.
        const auto timePart = text.fromLastOccurrenceOf(c.name + juce::String("\r\n"), false, false).upToFirstOccurrenceOf(" Brackmoore", false, false);
        // Cuts the seconds off: "5 Mar 2024 9:05:07" becomes "5 Mar 2024 9:05".
        const auto minuteOf = [](const juce::String& t) { return t.upToLastOccurrenceOf(":", false, false); };
        const auto now = juce::Time::getCurrentTime();
        // The minute may have turned since the child wrote its record, so the previous one is
        // accepted too.
        const auto a = minuteOf(formatCrashRecordTime(now)), b = minuteOf(formatCrashRecordTime(now - juce::RelativeTime::minutes(1)));
        EXPECT_TRUE(minuteOf(timePart) == a || minuteOf(timePart) == b) << timePart << " vs " << a;
        // The part cut off is a colon and two digits, such as ":07", so the seconds must be
        // padded.
        EXPECT_EQ(timePart.length() - minuteOf(timePart).length(), 3) << timePart;
    }
}
