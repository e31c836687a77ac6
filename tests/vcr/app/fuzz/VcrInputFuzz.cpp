// Command-line arguments and typed time fields of the replay tool: every argument and field
// text must parse to a value or a clear refusal.
#include "Utilities.h"
#include "VcrDates.h"
#include "VcrPreferences.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    size_t from = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n')
        {
            arguments.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    const auto line = parseVcrCommandLine(arguments);
    VcrPreferences prefs;
    for (const auto& v : line.values)
        applyPreferenceValue(prefs, v);
    (void) buildPlayerArguments(prefs);

    if (arguments.size() >= 2)
    {
        // Typed fields hold valid text, whatever bytes the fuzzer makes.
        const auto time = validUtf8Text(arguments[0].data(), arguments[0].size());
        const auto date = validUtf8Text(arguments[1].data(), arguments[1].size());
        for (int order = -1; order <= 3; ++order)
        {
            int32_t shown = 0;
            if (readTimeEntry(time, date, order, shown) == VcrTimeEntry::ok)
            {
                // What reads back is a time the fields can show again.
                const auto* o = vcrDateOrder(order);
                int32_t again = 0;
                if (o == nullptr || readTimeEntry(formatUtc("%H:%M:%S", shown), formatUtc(o->dateText, shown), order, again)
                                        != VcrTimeEntry::ok
                    || again != shown)
                    __builtin_trap();
            }
        }
    }
    return 0;
}
