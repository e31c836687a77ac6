// Device replies as the query thread hands them to the parsers (repaired UTF-8): the first byte
// picks the reply kind, the rest is what the device sent (several answers separated by NUL bytes).
#include "DeviceQueryParsers.h"
#include "Utilities.h"

#include <cstdint>
#include <cstring>

using namespace devicequery;

namespace
{
// Cuts the bytes at each NUL into exactly `wanted` strings. With wanted at 6, the bytes a, NUL,
// NUL, b give "a", "", "b" and three more empty strings; empty input gives six empty strings, and
// whatever follows the sixth answer is dropped.
juce::StringArray answers(const uint8_t* data, size_t size, int wanted)
{
    juce::StringArray out;
    size_t start = 0;
    // Running up to and including size lets the end of the data close the last answer, which has
    // no NUL of its own. The i == size test comes first, so data[size] is not read.
    for (size_t i = 0; i <= size && out.size() < wanted; ++i)
        if (i == size || data[i] == 0)
        {
            out.add(validUtf8Text(reinterpret_cast<const char*>(data + start), i - start));
            start = i + 1;
        }
    // The caller indexes parts[0] to parts[5] without asking for the count, so a short input has
    // to be filled up.
    while (out.size() < wanted)
        out.add({});
    return out;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const int kind = data[0] % 4;
    const auto parts = answers(data + 1, size - 1, 6);
    juce::DynamicObject::Ptr result = new juce::DynamicObject();

    switch (kind)
    {
        case 0:
        {
            const auto pairs = parseVariableList(parts[0]);
            collectMapHotspots(pairs, *result, {});
            // fromTokens keeps empty tokens, so nineteen commas count as twenty maps even when no
            // map has a hotspot; an empty string would give no tokens and trap.
            if (juce::StringArray::fromTokens(result->getProperty("map_hotspots").toString(), ",", "").size() < mapCount)
                __builtin_trap();   // twenty maps, always
            break;
        }
        case 1:
        {
            const auto document = parseCamlistDocument(parts[0]);
            if (camlistVersionUsable(document))
            {
                applyCamlistDocument(*result, document, {});
                if (result->getProperty("cameraList").size() > maxCameraChannels + 100000)
                    __builtin_trap();
            }
            juce::var list;
            // From here on the calls also get documents that did not pass the version check, so
            // these functions have to cope with a document of whatever shape.
            parseCamlistCameras(list, document, parts[1]);
            siteListCameras(list, document, {});
            ListedServer servers[listedServerCount];
            listedServersFromDocument(document, servers);
            serverListPassesOf(servers);
            documentMapHotspots(document, *result);
            modeFromCamlistDocument(document);
            break;
        }
        case 2:
        {
            CameraVariableAnswers a { parts[0], parts[1], parts[2], parts[3], parts[4], parts[5] };
            juce::var list;
            appendCameraVariableEntries(list, parts[5], parts[1], parts[2], a);
            if (list.size() > 32)
                __builtin_trap();   // a 32-bit channel mask names at most 32 channels
            break;
        }
        default:
        {
            juce::var list;
            VariableCameraInputs in { parts[0], parts[1], parts[2], parts[3], telemetryMask(parts[4], parts[5]) };
            buildVariableCameraList(list, in, {});
            if (list.size() > 64)
                __builtin_trap();   // the live mask has 64 bits
            softwareVersionSkipsMaps(parts[0]);
            valueAfterKey(parts[3], "aux_telem=", 1, "0");
            break;
        }
    }
    return 0;
}
