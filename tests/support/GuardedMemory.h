#pragma once
// Memory in which a test watches what a library's vector code writes and reads: ASan and
// valgrind see neither (FFmpeg is not instrumented, and they skip its assembly).
#include <sys/mman.h>
#include <unistd.h>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
// n bytes with guard bytes of a known value before and after them.
class GuardedBuffer
{
public:
    static constexpr size_t guardBytes = 256;
    static constexpr uint8_t guardValue = 0xA5;

    explicit GuardedBuffer (size_t n) : size (n), bytes (n + 2 * guardBytes, guardValue) {}
    uint8_t* data() { return bytes.data() + guardBytes; }
    const uint8_t* data() const { return bytes.data() + guardBytes; }

    // The furthest guard byte changed, in words; empty while both guards are whole.
    std::string damage() const
    {
        for (size_t i = 0; i < guardBytes; ++i)
            if (bytes[i] != guardValue)
                return std::to_string (guardBytes - i) + " bytes before the buffer written";
        for (size_t i = guardBytes; i-- > 0;)
            if (bytes[guardBytes + size + i] != guardValue)
                return std::to_string (i + 1) + " bytes after the buffer written";
        return {};
    }

private:
    size_t size;
    std::vector<uint8_t> bytes;
};

// n bytes that end `before` bytes ahead of a page nothing may read or write.
class FencedBytes
{
public:
    FencedBytes (size_t n, size_t before)
    {
        const size_t page = (size_t) sysconf (_SC_PAGESIZE), body = (n + before + page - 1) / page * page;
        total = body + page;
        void* mapped = mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        base = static_cast<uint8_t*> (mapped);
        mprotect (base + body, page, PROT_NONE);
        start = base + body - before - n;
    }
    ~FencedBytes()
    {
        if (base != nullptr)
            munmap (base, total);
    }
    FencedBytes (const FencedBytes&) = delete;
    FencedBytes& operator= (const FencedBytes&) = delete;
    uint8_t* data() const { return start; }

private:
    uint8_t* base = nullptr;
    uint8_t* start = nullptr;
    size_t total = 0;
};

// Runs fn (a plain function pointer and its argument: nothing with a destructor may lie between
// here and the fault) and tells whether it touched a fenced page. The handler is in place only
// meanwhile; after a fault, whatever fn was working on is half done.
class FenceWatch
{
public:
    FenceWatch()
    {
        struct sigaction fault {};
        fault.sa_handler = [] (int) { siglongjmp (jump(), 1); };
        sigemptyset (&fault.sa_mask);
        fault.sa_flags = SA_NODEFER;
        sigaction (SIGSEGV, &fault, &before);
    }
    ~FenceWatch() { sigaction (SIGSEGV, &before, nullptr); }
    FenceWatch (const FenceWatch&) = delete;
    FenceWatch& operator= (const FenceWatch&) = delete;

    template <typename Arg>
    bool runsWithoutFault (void (*fn) (Arg&), Arg& arg)
    {
        if (sigsetjmp (jump(), 1) != 0)
            return false;
        fn (arg);
        return true;
    }

private:
    static sigjmp_buf& jump()
    {
        static sigjmp_buf buffer;
        return buffer;
    }
    struct sigaction before {};
};
}
