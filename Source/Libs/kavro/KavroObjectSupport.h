#pragma once
// What the device connection uses of the application core: the clock, the identifier
// maker, the date order and the exception report.
#include <JuceIncludes.h>

#if __has_include(<Utilities.h>) && __has_include(<CrashLog.h>)
 #include <CrashLog.h>
 #include <Utilities.h>
 #define KAVRO_HAVE_APP_CORE 1
#endif

namespace kavrosupport
{
// Calendar milliseconds; the 32-bit form wraps and is compared by signed difference.
inline juce::int64 nowMillis64() { return juce::Time::currentTimeMillis(); }
inline juce::uint32 nowMillis32() { return (juce::uint32) juce::Time::currentTimeMillis(); }

inline juce::String randomIdentifier()
{
#if KAVRO_HAVE_APP_CORE
    return makeRandomString();
#else
    return "K" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt (0xfffff)).paddedLeft ('0', 5);
#endif
}

inline juce::String dateOrderFormat()
{
#if KAVRO_HAVE_APP_CORE
    return formatDateForLocale();
#else
    return "%d-%m-%Y";
#endif
}

// Reports an exception an operation of the connection caught, under the connection's
// source path, so its crash records read the same whichever file caught it.
inline void reportException (const std::exception* e, int line, const char* operation)
{
#if KAVRO_HAVE_APP_CORE
    sendUnhandledException (e, "Source/Libs/kavro/kavro", line, operation);
#else
    juce::ignoreUnused (e, line, operation);
#endif
}
}

#define KAVRO_CATCH(operation) \
    catch (const std::exception& kavroCaught) { kavrosupport::reportException (&kavroCaught, __LINE__, operation); } \
    catch (...) { kavrosupport::reportException (nullptr, __LINE__, operation); }
