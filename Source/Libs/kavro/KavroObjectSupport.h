#pragma once
// What the device connection uses of the application core: the clock, the identifier
// maker, the date order and the exception report.
#include <JuceIncludes.h>

#include <CrashLog.h>
#include <Utilities.h>

namespace kavrosupport
{
// Calendar milliseconds; the 32-bit form wraps and is compared by signed difference.
inline juce::int64 nowMillis64() { return juce::Time::currentTimeMillis(); }
inline juce::uint32 nowMillis32() { return (juce::uint32) juce::Time::currentTimeMillis(); }

inline juce::String randomIdentifier()
{
    return makeRandomString();
}

inline juce::String dateOrderFormat()
{
    return formatDateForLocale();
}

// Reports an exception an operation of the connection caught, under the connection's
// source path, so its crash records read the same whichever file caught it.
inline void reportException (const std::exception* e, int line, const char* operation)
{
    sendUnhandledException (e, "Source/Libs/kavro/kavro", line, operation);
}
}

#define KAVRO_CATCH(operation) \
    catch (const std::exception& kavroCaught) { kavrosupport::reportException (&kavroCaught, __LINE__, operation); } \
    catch (...) { kavrosupport::reportException (nullptr, __LINE__, operation); }
