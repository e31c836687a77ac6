/*
 * Turns device texts into names and values for the variable store. parseNvrVariables cuts its text
 * with splitLines and each line with splitKeepingEmpty, and returns assignments whose order
 * matters, since later ones overwrite earlier ones. appendDebugLine keeps a bounded tail of debug
 * texts in a list that belongs to the caller.
 */
#include "StreamVariableData.h"
#include "Utilities.h"

#include <cstring>
#include <limits>

namespace streamdata
{
juce::StringArray splitKeepingEmpty(const juce::String& text, juce::juce_wchar separator)
{
    return splitAtEvery(text, separator);
}

juce::StringArray splitLines(const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    juce::String current;
    auto flush = [&] {
        if (current.isNotEmpty())
            lines.add(current);
        current.clear();
    };
    auto lineStart = p;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == '\n' || c == '\r')
        {
            current = juce::String(lineStart, p);
            flush();
            if (c == 0)
                break;
            ++p;
            // CR LF counts as one break. After a CR at the very end, *p is the terminator, so the
            // look ahead stays inside the text.
            if (c == '\r' && *p == '\n')
                ++p;
            lineStart = p;
            continue;
        }
        ++p;
    }
    return lines;
}

juce::String buildGpsJson(const juce::String& siteId, const juce::String& lat, const juce::String& lon)
{
    auto member = [](const char* key, const juce::String& value) {
        return "\"" + juce::String(key) + "\":" + juce::JSON::toString(juce::var(value), true);
    };
    return "{" + member("site_id", siteId) + "," + member("lat", lat) + "," + member("long", lon) + "}";
}

juce::String firstBytesOf(const juce::String& text, size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() <= maxBytes)
        return text;
    auto p = text.getCharPointer();
    const auto start = p;
    size_t bytes = 0;
    while (! p.isEmpty())
    {
        // A character goes in whole or not at all: "a€b" cut to 3 bytes gives "a", because the
        // euro sign needs 3 more.
        const auto needed = juce::CharPointer_UTF8::getBytesRequiredFor(*p);
        if (bytes + needed > maxBytes)
            break;
        bytes += needed;
        ++p;
    }
    return juce::String(start, p);
}

juce::String appendDebugLine(juce::StringArray& lines, const juce::String& text, int maxLines, size_t maxBytes)
{
    lines.add(firstBytesOf(text, maxBytes));
    while (lines.size() > maxLines)
        lines.remove(0);
    // Counts one separator per line, which is one too many, hence the "joined - 1" below: lines of
    // 3 and 4 bytes count 9 but join to 8.
    size_t joined = 0;
    for (const auto& line : lines)
        joined += line.getNumBytesAsUTF8() + 1;
    // The newest line always stays; firstBytesOf has already cut it to maxBytes.
    while (lines.size() > 1 && joined - 1 > maxBytes)
    {
        joined -= lines[0].getNumBytesAsUTF8() + 1;
        lines.remove(0);
    }
    return lines.joinIntoString("\r");
}

std::vector<Assignment> parseNvrVariables(const juce::String& text)
{
    std::vector<Assignment> out;
    // Resetting first means that a list or position this text does not mention ends up empty
    // instead of keeping the previous text's content.
    out.push_back({ "Cam Embedded", text });
    out.push_back({ "Actmask", juce::String() });
    for (auto* name : { "Vmdzone", "Draw", "VSD", "Presentation" })
        out.push_back({ name, juce::var(juce::Array<juce::var>()) });
    out.push_back({ "GPS", juce::String() });

    juce::Array<juce::var> zones, draws, vsds, presentations;
    juce::StringArray position;

    for (const auto& line : splitLines(text))
    {
        const auto pieces = splitKeepingEmpty(line, ':');
        if (pieces.size() < 2)
            continue;
        const auto& key = pieces[0];
        // For values that contain colons themselves: "Draw:1:2" has "1" as its second piece but
        // "1:2" here.
        const auto afterFirstColon = line.fromFirstOccurrenceOf(":", false, false);

        if (key == "Vmdzone")
            zones.add(pieces[1]);
        else if (key == "Draw")
            draws.add(afterFirstColon);
        else if (key == "VSD")
            vsds.add(pieces[1]);
        else if (key == "PRESENTATION")
            presentations.add(pieces[1].trim());
        else if (key == "Site-Id")
        {
            // A new site starts a new position, so coordinates collected before it are not mixed
            // in.
            position.clear();
            position.add(pieces[1].trim());
            out.push_back({ key, pieces[1].trim() });
        }
        else if (key == "Lat" || key == "Long")
        {
            position.add(afterFirstColon.trim());
            out.push_back({ key, pieces[1].trim() });
        }
        else
            out.push_back({ key, pieces[1].trim() });
    }

    if (!zones.isEmpty())
        out.push_back({ "Vmdzone", zones });
    if (!draws.isEmpty())
        out.push_back({ "Draw", draws });
    if (!vsds.isEmpty())
        out.push_back({ "VSD", vsds });
    if (!presentations.isEmpty())
        out.push_back({ "Presentation", presentations });
    // The lines "Site-Id: 7", "Lat: 1.5" and "Long: 2.5" collect three parts and give one "GPS"
    // text; with fewer parts "GPS" keeps its empty reset value.
    if (position.size() >= 3)
        out.push_back({ "GPS", buildGpsJson(position[0], position[1], position[2]) });
    return out;
}
}
