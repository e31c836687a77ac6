// Layout files come from the user's folder and may be anything: the reader must always give
// an object, with every item array holding only objects.
#include "LayoutRecord.h"
#include "Utilities.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes as the document reads a file: valid UTF-8 as such, other bytes as Latin-1.
    const auto text = textFromBytes(data, size);
    const auto read = layoutrecord::readLayoutText(text);
    if (read.record.getDynamicObject() == nullptr)
        std::abort();
    for (const auto& key : layoutrecord::viewKeys())
    {
        // A free-style view is a viewport layout; a docked main view holds its viewport layout in
        // "centerPanel" (and older files in "plugins"), and nothing else of it is read as one.
        const auto view = read.record[juce::Identifier(key)];
        const auto itself = key.startsWith("freestyle") ? view : juce::var();
        for (const auto& viewport : { itself, view["centerPanel"]["plugins"], view["plugins"] })
            for (const char* list : { "videoplugins", "gaugeplugins", "guiplugins" })
                if (const auto* items = viewport[list].getArray())
                    for (const auto& item : *items)
                        if (item.getDynamicObject() == nullptr)
                            std::abort();
    }
    // What was read must write out and read back the same.
    const auto again = layoutrecord::readLayoutText(juce::JSON::toString(read.record, false));
    if (! again.problems.isEmpty())
        std::abort();
    return 0;
}
