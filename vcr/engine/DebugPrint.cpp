/*
 * Formats a debug line once into a stack buffer, passes it to the log and then to an optional sink
 * shared under a lock, and keeps a process-relative millisecond clock.
 */
#include "DebugPrint.h"
#include "Logging.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
std::mutex sinkLock;
std::shared_ptr<std::function<void(const std::string&)>> sink;

const std::chrono::steady_clock::time_point clockOrigin = std::chrono::steady_clock::now();
}

void vcrDebugPrint(const char* format, ...)
{
    // Longer text is cut to 2047 characters.
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    logPrintf("%s", line);

    // The copied pointer keeps the function alive while it runs unlocked, so a sink may itself
    // print or replace the sink without deadlocking.
    std::shared_ptr<std::function<void(const std::string&)>> s;
    {
        std::lock_guard<std::mutex> l(sinkLock);
        s = sink;
    }
    if (s != nullptr && *s)
        (*s)(line);
}

void setVcrDebugSink(std::function<void(const std::string&)> f)
{
    std::lock_guard<std::mutex> l(sinkLock);
    // A print that already copied the old sink can still call it after this returns.
    sink = f ? std::make_shared<std::function<void(const std::string&)>>(std::move(f)) : nullptr;
}

void vcrDottedQuad(const uint8_t bytes[4], char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    char scratch[40];
    std::snprintf(scratch, sizeof scratch, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    std::snprintf(out, size, "%s", scratch);
}

uint32_t vcrNowMs()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clockOrigin).count();
    // Starting at 1000 keeps 0 free for "no time".
    return (uint32_t) (ms + 1000);
}
