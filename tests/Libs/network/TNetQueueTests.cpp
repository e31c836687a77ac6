/*
 * Checks a byte queue that one thread fills with blocks and another empties as exact byte counts,
 * partial chunks, text lines or whole blocks. Reads wait for data unless waiting is switched off,
 * and close, stopReading and clear release or fail them until a later push makes the queue usable
 * again. Several tests run a real second thread and act only once that thread is seen sleeping, so
 * they do not depend on guessed delays. The last ones cover the size limit, where a producer
 * either waits for room or the oldest block is dropped.
 */
#include "TNetQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
void pushText(TNetQueue& q, const std::string& text)
{
    q.push(text.data(), (int32_t) text.size());
}

// Waits until all n bytes are there. A failed read gives "<fail>", so a comparison shows it
// plainly instead of matching a partly filled buffer.
std::string readText(TNetQueue& q, int n)
{
    std::string out((size_t) n, '\0');
    const int got = q.read(out.data(), n);
    return got < 0 ? std::string("<fail>") : out;
}

template <typename F>
std::chrono::milliseconds timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}
}

TEST(TNetQueue, ReadSpansBlocksAndLeavesTheRestInTheCurrentBlock)
{
    TNetQueue q;
    pushText(q, "abcd");
    pushText(q, "efghi");
    EXPECT_EQ(q.blockCount(), 2);
    EXPECT_EQ(q.pendingBytes(), 9);

    // Takes "abcd" and the "ef" of the second block. That block is now the current one: it no
    // longer counts in blockCount, but its three unread bytes still count in pendingBytes.
    EXPECT_EQ(readText(q, 6), "abcdef");
    EXPECT_EQ(q.pendingBytes(), 3);
    EXPECT_EQ(q.blockCount(), 0);

    char rest[16] = {};
    // Unlike read, readSome is content with what is there: it returns 3 although 16 were asked
    // for.
    EXPECT_EQ(q.readSome(rest, sizeof(rest)), 3);
    EXPECT_EQ(std::string(rest, 3), "ghi");
    EXPECT_EQ(q.pendingBytes(), 0);

    // Without this the next read on the empty queue would wait for a push that never comes.
    q.setNoWait();
    EXPECT_EQ(q.readSome(rest, 1), -1);
    EXPECT_EQ(q.lastError(), -1);
}

TEST(TNetQueue, PopHandsOutWholeBlocksOldestFirst)
{
    TNetQueue q;
    pushText(q, "one");
    pushText(q, "three");
    std::unique_ptr<NetBlock> block;
    ASSERT_EQ(q.pop(block), 1);
    EXPECT_EQ(std::string((const char*) block->data.get(), (size_t) block->length), "one");
    // The chunk has three bytes, so index 3 lies just behind it and is readable only because the
    // buffer is larger than the length says.
    EXPECT_EQ(block->data[3], 0) << "buffer carries a terminator behind the chunk";
    ASSERT_EQ(q.pop(block), 1);
    EXPECT_EQ(block->length, 5);
    q.setNoWait();
    EXPECT_EQ(q.pop(block), -1);
}

TEST(TNetQueue, BlockedReadWaitsForAPushFromAnotherThread)
{
    TNetQueue q;
    std::string got;
    std::atomic<bool> done { false };
    // Stays 0 until the reader runs, so the wait below cannot ask about a thread that has not
    // started yet.
    std::atomic<pid_t> readerId { 0 };
    std::thread reader([&] {
        readerId = testsupport::currentThreadId();
        got = readText(q, 4);
        done = true;
    });
    // The text is pushed only once the reader waits for it.
    EXPECT_TRUE(testsupport::waitFor([&] { return done || (readerId != 0 && testsupport::threadSleeps(readerId)); }, 10s));
    EXPECT_FALSE(done.load()) << "the read returned before anything was pushed";
    pushText(q, "late");
    reader.join();
    EXPECT_EQ(got, "late");
}

TEST(TNetQueue, BlockedReadIsReleasedByCloseAndByStopReading)
{
    // Holds a pointer to the member function under test, so both ways of releasing a reader go
    // through identical steps.
    struct Case
    {
        const char* name;
        void (TNetQueue::*release)();
    };
    for (const auto& c : { Case { "close", &TNetQueue::close }, Case { "stopReading", &TNetQueue::stopReading } })
    {
        SCOPED_TRACE(c.name);
        TNetQueue q;
        pushText(q, "ab");
        std::atomic<int> result { 0 };
        std::atomic<bool> done { false };
        std::atomic<pid_t> readerId { 0 };
        std::thread reader([&] {
            readerId = testsupport::currentThreadId();
            char buf[8];
            result = q.read(buf, 8);   // takes "ab", then waits for more
            done = true;
        });
        // The reader has taken "ab" and gone to wait for the rest.
        EXPECT_TRUE(testsupport::waitFor(
            [&] { return done || (readerId != 0 && q.pendingBytes() == 0 && testsupport::threadSleeps(readerId)); }, 5s));
        EXPECT_FALSE(done.load());
        const auto t0 = std::chrono::steady_clock::now();
        (q.*c.release)();
        reader.join();
        // A generous limit: a reader the call did not release would wait for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
        // The two bytes already taken do not turn this into a partial success: read delivers the
        // full count or -1.
        EXPECT_EQ(result.load(), -1);
        EXPECT_EQ(q.lastError(), -1);
    }
}

TEST(TNetQueue, CloseFailsEveryReadUntilTheNextPush)
{
    TNetQueue q;
    // This line is still in the queue after close. It cannot be read while closed, and it comes
    // out ahead of "z" once the next push reopens reading.
    pushText(q, "xy\n");
    q.close();
    char c;
    // Asked again and again, so that reads that each waited out one wait slice would add up to
    // seconds, where reads that do not wait take microseconds on any machine.
    constexpr int rounds = 25;
    const auto elapsed = timed([&] {
        for (int i = 0; i < rounds; ++i)
        {
            EXPECT_EQ(q.read(&c, 1), -1);
            EXPECT_EQ(q.readSome(&c, 1), -1);
            EXPECT_EQ(q.readLine(), "");
            EXPECT_EQ(q.lastError(), -1);
        }
    });
    // Keeps the timing check meaningful: 25 rounds of three reads, each waiting one slice, must
    // add up to at least twice the 1500 ms allowed below. A much shorter slice would stop the
    // build here.
    static_assert(rounds * 3 * TNetQueue::waitSliceMs >= 3000);
    EXPECT_LT(elapsed, 1500ms);

    pushText(q, "z\n");
    EXPECT_EQ(q.readLine(), "xy");
    EXPECT_EQ(q.lastError(), 0);
    EXPECT_EQ(q.readLine(), "z");
}

TEST(TNetQueue, ReadLineSkipsCarriageReturnsAndKeepsLowSevenBits)
{
    TNetQueue q;
    const unsigned char bytes[] = { 'A', 'B', 0x0D, 0x0A, 'C' };
    q.push(bytes, sizeof(bytes));
    EXPECT_EQ(q.readLine(), "AB");
    // "C" has no line feed after it, so readLine would wait for more. Stopping makes it return the
    // unfinished text, with lastError telling it from a complete line.
    q.stopReading();
    EXPECT_EQ(q.readLine(), "C");
    EXPECT_EQ(q.lastError(), -1);

    // Only the low seven bits are kept: 0xC1 & 0x7F is 0x41, the letter A.
    const unsigned char high[] = { 'x', 0xC1, 'y', 0x0A };
    q.push(high, sizeof(high));
    EXPECT_EQ(q.readLine(), "xAy");
}

TEST(TNetQueue, LineSplitOverManyBlocks)
{
    TNetQueue q;
    // One byte per block makes each line, and the CR LF pair itself, straddle block boundaries.
    for (char c : std::string("Content-Type: image/jpeg\r\n\r\nrest"))
        q.push(&c, 1);
    EXPECT_EQ(q.readLine(), "Content-Type: image/jpeg");
    EXPECT_EQ(q.readLine(), "");
    EXPECT_EQ(readText(q, 4), "rest");
}

TEST(TNetQueue, ReadInterruptedByStopLosesTakenBytes)
{
    TNetQueue q;
    pushText(q, "abcdef");
    char buf[3];
    ASSERT_EQ(q.read(buf, 3), 3);
    q.stopReading();
    // The first read took "abc" and this one takes "d" before it fails, so "d" is gone and reading
    // resumes at "e".
    EXPECT_EQ(q.read(buf, 1), -1) << "abort is checked after every step, even a good one";
    pushText(q, "gh");
    EXPECT_EQ(readText(q, 4), "efgh");
}

TEST(TNetQueue, ClearDropsTheCurrentAndQueuedBlocks)
{
    TNetQueue q;
    pushText(q, "abcdef");
    pushText(q, "queued");
    char buf[2];
    ASSERT_EQ(q.readSome(buf, 2), 2);
    // Four bytes are left in the current block and six are in the queued one.
    EXPECT_EQ(q.pendingBytes(), 10);

    q.clear();
    EXPECT_EQ(q.pendingBytes(), 0);
    EXPECT_EQ(q.blockCount(), 0);
    EXPECT_EQ(q.readSome(buf, 2), -1) << "clear turns waiting off";

    pushText(q, "xyz");
    EXPECT_EQ(readText(q, 3), "xyz");
}

TEST(TNetQueue, ClearUnderConcurrentPushKeepsCountsConsistentWithTheList)
{
    TNetQueue q;
    std::atomic<bool> stop { false };
    std::thread producer([&] {
        std::vector<char> chunk(100, 'p');
        // Block lengths vary from 1 to 100, so a byte count that went out of step with the block
        // count would show.
        for (int i = 1; ! stop.load(); ++i)
            q.push(chunk.data(), 1 + i % 100);
    });
    for (int i = 0; i < 2000; ++i)
    {
        q.clear();
        if (i % 100 == 0)
            std::this_thread::sleep_for(1ms);
    }
    stop = true;
    // The counts are only compared once the producer has ended; before that they could change
    // between the two calls.
    producer.join();

    const auto blocks = q.blockCount();
    const auto bytes = q.pendingBytes();
    q.setNoWait();
    int64_t popped = 0, poppedBytes = 0;
    std::unique_ptr<NetBlock> block;
    // Popping everything counts what is really in the list, independently of the queue's own
    // counters.
    while (q.pop(block) == 1)
    {
        ++popped;
        poppedBytes += block->length;
    }
    EXPECT_EQ(popped, blocks);
    EXPECT_EQ(poppedBytes, bytes);
    EXPECT_EQ(q.blockCount(), 0);
    EXPECT_EQ(q.pendingBytes(), 0);
}

// A reconnect clears the queue while the parser is still copying out of its current block.
// Every readSome copies from one block, and every block holds one repeated byte, so a
// chunk with mixed bytes means the consumer read memory that was freed or replaced.
TEST(TNetQueue, ClearNeverFreesTheBlockTheConsumerIsCopying)
{
    TNetQueue q;
    std::atomic<bool> stop { false };
    std::atomic<int64_t> chunks { 0 }, torn { 0 };

    std::thread consumer([&] {
        std::vector<uint8_t> buf(64 * 1024);
        while (! stop.load())
        {
            // Negative results are expected while the main thread keeps stopping and clearing; the
            // loop yields and tries again.
            const int n = q.readSome(buf.data(), (int) buf.size());
            if (n <= 0)
            {
                std::this_thread::yield();
                continue;
            }
            ++chunks;
            for (int i = 1; i < n; ++i)
                if (buf[(size_t) i] != buf[0])
                {
                    ++torn;
                    break;
                }
        }
    });
    std::thread producer([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            auto block = std::make_unique<NetBlock>(256 * 1024);
            // The fill value changes with each block, so neighbouring blocks never look alike.
            std::memset(block->data.get(), i & 0xFF, (size_t) block->length);
            q.push(std::move(block));
            // Slows the producer above 8 MiB, so memory stays bounded when the consumer falls
            // behind.
            if (q.pendingBytes() > 8 * 1024 * 1024)
                std::this_thread::sleep_for(1ms);
        }
    });
    const auto until = std::chrono::steady_clock::now() + 700ms;
    while (std::chrono::steady_clock::now() < until)
    {
        q.stopReading();
        std::this_thread::sleep_for(1ms);
        q.clear();
    }
    stop = true;
    producer.join();
    // The consumer may be waiting on an empty queue now that nobody pushes; close wakes it so that
    // it sees the stop flag.
    q.close();
    consumer.join();
    // Without this the test would also pass if the consumer had never read anything.
    EXPECT_GT(chunks.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST(TNetQueue, FullQueueHoldsTheProducerUntilTheConsumerReads)
{
    TNetQueue q(1000);
    std::vector<char> chunk(600, 'a');
    q.push(chunk.data(), 600);

    std::atomic<bool> pushed { false };
    std::atomic<pid_t> producerId { 0 };
    std::thread producer([&] {
        producerId = testsupport::currentThreadId();
        std::vector<char> second(600, 'b');
        q.push(second.data(), 600);
        pushed = true;
    });
    // The producer has gone to wait for room.
    EXPECT_TRUE(testsupport::waitFor([&] { return pushed || (producerId != 0 && testsupport::threadSleeps(producerId)); }, 5s));
    EXPECT_FALSE(pushed.load());
    // The second 600 bytes would exceed the limit of 1000, so they are not in the queue yet while
    // the producer waits.
    EXPECT_EQ(q.pendingBytes(), 600);

    std::vector<char> out(600);
    ASSERT_EQ(q.read(out.data(), 600), 600);
    producer.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(q.droppedBytes(), 0);
    ASSERT_EQ(q.read(out.data(), 600), 600);
    EXPECT_EQ(out[0], 'b');
}

TEST(TNetQueue, FullQueueDropsOldestOnceTheConsumerIsReleased)
{
    TNetQueue q(1000);
    std::vector<char> a(600, 'a'), b(600, 'b');
    q.push(a.data(), 600);
    std::atomic<bool> pushed { false };
    std::atomic<pid_t> producerId { 0 };
    std::thread producer([&] {
        producerId = testsupport::currentThreadId();
        q.push(b.data(), 600);
        pushed = true;
    });
    // Released while it waits for room.
    EXPECT_TRUE(testsupport::waitFor([&] { return pushed || (producerId != 0 && testsupport::threadSleeps(producerId)); }, 5s));
    EXPECT_FALSE(pushed.load());
    // With the consumer released nobody will make room, so the waiting push drops the 600 old
    // bytes instead of blocking for good.
    q.stopReading();
    producer.join();
    EXPECT_EQ(q.droppedBytes(), 600);
    EXPECT_EQ(q.blockCount(), 1);

    char c;
    ASSERT_EQ(q.readSome(&c, 1), 1);
    EXPECT_EQ(c, 'b');
}

TEST(TNetQueue, DropOldestPolicyNeverBlocks)
{
    TNetQueue q(1000, TNetQueue::Overflow::dropOldest);
    for (char c : std::string("abc"))
    {
        std::vector<char> chunk(400, c);
        q.push(chunk.data(), 400);
    }
    // The third block would bring the total to 1200 of 1000 bytes, so "a" is dropped and "b" and
    // "c" remain with 800.
    EXPECT_EQ(q.blockCount(), 2);
    EXPECT_EQ(q.pendingBytes(), 800);
    EXPECT_EQ(q.droppedBytes(), 400);
    char c;
    ASSERT_EQ(q.readSome(&c, 1), 1);
    EXPECT_EQ(c, 'b');

    std::vector<char> huge(5000, 'h');
    q.push(huge.data(), 5000);   // larger than the whole queue: kept alone
    EXPECT_EQ(q.blockCount(), 1);
}
