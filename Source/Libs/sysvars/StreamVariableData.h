#pragma once
#include "JuceIncludes.h"
#include <vector>

// Text parts that devices send inside their video streams (and recordings carry), and how
// each becomes system variables. Pure functions: the store applies their results.
namespace streamdata
{
// Kind codes of the text parts, chosen by the video source from the part's type.
constexpr int kindXmlData = 9;
constexpr int kindXmlDataAll = 10;
constexpr int kindNvrVariables = 11;
constexpr int kindNvrVariablesAll = 12;
constexpr int kindNvrAnalytics = 13;
constexpr int kindDebug = 14;
constexpr int kindColumnNames = 15;
constexpr int kindIgnored = 16;
constexpr int kindColumnValues = 17;
constexpr int kindJsonData = 18;
constexpr int kindSiteVariableLines = 99;

struct Assignment
{
    juce::String name;
    juce::var value;
};


// Site variable lines ("name: value" per line), in the order the variables are to be set:
// first the reset of the seven fixed variables, then one per line, then the lists, then "GPS".
std::vector<Assignment> parseNvrVariables(const juce::String& text);

// Splits at every separator, keeping empty pieces and not trimming; an empty text gives no pieces.
juce::StringArray splitKeepingEmpty(const juce::String& text, juce::juce_wchar separator);

// Lines split at LF, CR LF or a lone CR; empty lines are left out; lines are not trimmed.
juce::StringArray splitLines(const juce::String& text);

// {"site_id":"..","lat":"..","long":".."} on one line without blanks; the values go through
// the JSON writer, so quotes or control characters from the device stay inside their strings.
juce::String buildGpsJson(const juce::String& siteId, const juce::String& lat, const juce::String& lon);

// Appends a debug text, keeping the newest maxLines whose joined text holds at most maxBytes
// (a text longer than that alone keeps its first maxBytes), and gives "NVR Debug"'s value.
juce::String appendDebugLine(juce::StringArray& lines, const juce::String& text, int maxLines, size_t maxBytes);

// The longest start of the text that holds at most maxBytes in UTF-8, cut between characters.
juce::String firstBytesOf(const juce::String& text, size_t maxBytes);
}
