// Stream-carried text parts of every kind into one store, as a device could send them,
// and the same bytes read as a "NonVolVar.json" file.
#include "NonVolVarFile.h"
#include "StreamVariableData.h"
#include "SysVarStoreVer2.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kinds[] = { 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 99, 0 };
    static SysVarStoreVer2 store;   // column rows and debug lines persist between parts, as on a stream
    if (size == 0)
        return 0;
    const int kind = kinds[data[0] % (sizeof(kinds) / sizeof(kinds[0]))];
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(data + 1), (int) size - 1);

    store.processMimeData(text, kind, 0);
    if (kind == 99)
    {
        const auto gps = store.getVariable("GPS").toString();
        juce::var parsed;
        if (gps.isNotEmpty() && juce::JSON::parse(gps, parsed).failed())
            std::abort();   // the device's text broke out of its JSON strings
    }
    if (store.getNumVariables() > SysVarStoreVer2::maxStreamVariables)
        std::abort();

    juce::var parsed;
    if (nonvolvar::parseText(reinterpret_cast<const char*>(data + 1), size - 1, parsed).wasOk())
        nonvolvar::forEachVariable(parsed, [](auto&, auto&, auto&) {});
    return 0;
}
