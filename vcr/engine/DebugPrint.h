#pragma once
// The replay tool's debug print and millisecond clock. Any thread may call both.
//
// vcrDebugPrint formats one line printf-style and hands it to the program log in one
// call; the texts carry their own unit prefix ("TReplay: ...", "DX: ..."). Tests and
// tools may install a sink that sees every line as well.

#include <cstdint>
#include <functional>
#include <string>

#if defined(__GNUC__)
#define VCR_PRINTF_FORMAT(a, b) __attribute__((format(printf, a, b)))
#else
#define VCR_PRINTF_FORMAT(a, b)
#endif

void vcrDebugPrint(const char* format, ...) VCR_PRINTF_FORMAT(1, 2);

// Replaces the extra sink (an empty function removes it). The sink runs on the
// calling thread of vcrDebugPrint, outside any lock of the debug print.
void setVcrDebugSink(std::function<void(const std::string&)> sink);

// "%d.%d.%d.%d" of four bytes into out (at most size - 1 characters, always terminated).
void vcrDottedQuad(const uint8_t bytes[4], char* out, size_t size);

// Monotonic milliseconds, wrapping like a 32-bit tick counter. Never answers 0 in the
// first 49 days of a process, so 0 can mean "no time" in due-clock fields.
uint32_t vcrNowMs();

// Signed difference a - b of two clock values, correct across the 32-bit wrap.
inline int32_t vcrClockDiff(uint32_t a, uint32_t b) { return (int32_t) (a - b); }
