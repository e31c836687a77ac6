// Arbitrary bytes as a message that reaches the event plug-ins: what the event list makes of a
// device's list or activity answer, the cells it paints, the selection it sends, the search
// dialog's progress and the controls' filter state.
#include "EventFormat.h"
#include "Utilities.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto message = parseUntrustedJson (textFromBytes (data, size));
    const auto change = events::classifyListMessage (message, "S1");
    juce::Array<juce::var> items;
    if (change == events::ListChange::replace)
        items = *message["list"].getArray();
    else if (change == events::ListChange::add)
        items.add (message);
    for (const auto& item : items)
    {
        const auto record = events::makeRecord (item, events::overlapFromValue (item["overlap"]), 0);
        (void) events::dateCellText ((int) record["utc"], (int) record["offset"], "%d-%m-%Y");
        (void) events::cameraCellText (record);
        (void) events::videoCellText (record);
        (void) events::eventSelectMessage (record);
    }
    events::SearchProgress progress;
    (void) progress.apply (message);
    events::SearchFilter filter;
    filter.apply (message["param"]);
    (void) events::searchParam (events::SearchButton::next, (int) message["timeline"], (int) message["offset"], filter);
    std::array<bool, events::numFilterToggles> toggles {};
    (void) events::applyFilterMessage (message["param"], toggles);
    events::SearchFields fields { message["cameras"].toString(), message["text"].toString(), {} };
    (void) events::buildEventsRequest ({ 0, 60 }, (int) message["offset"], fields);
    return 0;
}
