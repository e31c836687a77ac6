// An event search of 10,000 events into the event list: the device's one list answer (first
// rows painted, then every row painted once by scrolling through the list), and an activity
// search's 10,000 single results added one by one with the dialog counting them. Each is
// stated against a reference measured in the same run: a deep copy of the same 10,000 items.
// Memory: bytes the list holds per event.
#include "EventFormat.h"
#include "EventsComponent.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>

namespace
{
// Sizes the item builder, divides the heap growth into bytes per event and is the row count both
// benchmarks check at the end, so all the figures move together when it changes.
constexpr int eventCount = 10000;
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Builds one record per event, with the events 60 seconds apart and the cameras cycling through 1
// to 16: i = 17 gives camera 2 at 1700001020. The physical camera number and the duration are text
// while the alias is a number, so the list has to read both kinds of value.
juce::Array<juce::var> deviceItems()
{
    juce::Array<juce::var> items;
    for (int i = 0; i < eventCount; ++i)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("phys_camera_num", juce::String (1 + i % 16));
        o->setProperty ("alias_camera_num", 1 + i % 16);
        o->setProperty ("citle", "Motion Camera " + juce::String (1 + i % 16));
        o->setProperty ("archive", 1);
        o->setProperty ("duration", "10");
        o->setProperty ("utc", 1700000000 + 60 * i);
        o->setProperty ("offset", 3600);
        o->setProperty ("ctitle", "Camera " + juce::String (1 + i % 16));
        o->setProperty ("title", "VMD-cam" + juce::String (1 + i % 16));
        o->setProperty ("site_id", "S1");
        o->setProperty ("id", "dev");
        // The var takes a counted reference to the new object, which is what later frees it.
        items.add (juce::var (o));
    }
    return items;
}

// Wraps the items in one message. The array is copied, but its elements still refer to the same
// objects, so building the message does not duplicate the events themselves.
juce::var listUpdate (const juce::Array<juce::var>& items)
{
    auto* m = new juce::DynamicObject();
    m->setProperty ("type", "EventsChange");
    m->setProperty ("origin", "HttpListObject");
    m->setProperty ("action", "listupdate");
    m->setProperty ("list", juce::var (items));
    return juce::var (m);
}

// Times the deep copy five times and keeps the fastest run, which drops runs slowed by other work
// on the machine. Storage is reserved first so that the array growing does not count against the
// copying of the items.
double referenceCopyMs (const juce::Array<juce::var>& items)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = Clock::now();
        juce::Array<juce::var> copy;
        copy.ensureStorageAllocated (items.size());
        for (const auto& i : items)
            copy.add (i.clone());
        // Without a use of the result the optimiser could drop the copy and leave nothing to time.
        benchmark::DoNotOptimize (copy.getRawDataPointer());
        best = std::min (best, msSince (start));
    }
    return best;
}

// Paints into an image in memory, so the timing needs no window on a screen.
void paintVisible (EventsComponent& list, juce::Image& target)
{
    juce::Graphics g (target);
    list.paintEntireComponent (g, true);
}

void BM_EventSearchOf10000Events (benchmark::State& state)
{
    const auto items = deviceItems();
    const double reference = referenceCopyMs (items);
    // These are overwritten by each iteration, so the counters report the last one and not a mean.
    double firstRows = 0, wholeList = 0, bytesPerEvent = 0;
    for (auto _ : state)
    {
        EventsPropertyComponent section;
        auto& list = section.getEvents();
        list.setBounds (0, 0, 400, 300);
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        const auto message = listUpdate (items);
        // Read after the message is built, so the growth measured is what handling the message and
        // painting the first rows allocate, not the message itself.
        const auto before = mallinfo2().uordblks;
        const auto start = Clock::now();
        list.handleMessage (message);
        paintVisible (list, image);
        firstRows = msSince (start);
        bytesPerEvent = (double) (mallinfo2().uordblks - before) / eventCount;
        // Every row painted once: page by page to the end.
        auto& table = list.getTable();
        // At least one row per step: a page of zero rows would keep the loop below from ever
        // advancing.
        const int perPage = juce::jmax (1, table.getNumRowsOnScreen());
        for (int row = 0; row < list.getNumRows(); row += perPage)
        {
            // Asks for the last row of the page, held to the last row of the list. With 18 rows a
            // page, row 0 scrolls to 17, and the final step from 9990 asks for 9999 instead of
            // 10007.
            table.scrollToEnsureRowIsOnscreen (juce::jmin (row + perPage - 1, list.getNumRows() - 1));
            paintVisible (list, image);
        }
        // Runs from the same start as the first rows, so it includes them.
        wholeList = msSince (start);
        if (list.getNumRows() != eventCount)
            state.SkipWithError ("the list did not take every event");
    }
    state.counters["first_rows_ms"] = firstRows;
    state.counters["whole_list_ms"] = wholeList;
    state.counters["reference_copy_ms"] = reference;
    state.counters["first_rows_x_reference"] = firstRows / reference;
    state.counters["whole_list_x_reference"] = wholeList / reference;
    state.counters["bytes_per_event"] = bytesPerEvent;
}
BENCHMARK (BM_EventSearchOf10000Events)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_ActivitySearchOf10000Results (benchmark::State& state)
{
    const auto items = deviceItems();
    const double reference = referenceCopyMs (items);
    juce::Array<juce::var> adds;
    for (const auto& i : items)
    {
        // Cloned because the type, action and title set below would otherwise be written into the
        // shared objects of the items.
        auto m = i.clone();
        m.getDynamicObject()->setProperty ("type", "EventsCallbackChange");
        m.getDynamicObject()->setProperty ("action", "add");
        m.getDynamicObject()->setProperty ("title", "Activity Search");
        adds.add (m);
    }
    double firstRows = 0, wholeList = 0;
    constexpr int visibleRows = 18;   // 300 pixels of 15-pixel rows under the header
    for (auto _ : state)
    {
        EventsPropertyComponent section;
        auto& list = section.getEvents();
        list.setBounds (0, 0, 400, 300);
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        events::SearchProgress progress;
        const auto start = Clock::now();
        for (int i = 0; i < adds.size(); ++i)
        {
            list.handleMessage (adds.getReference (i));
            benchmark::DoNotOptimize (progress.apply (adds.getReference (i)));
            // Paints once when the visible rows are in, after the 18th add. The remaining adds run
            // without painting until the single paint at the end, so this whole-list time covers
            // adding and counting, not the drawing of every row.
            if (i + 1 == visibleRows)
            {
                paintVisible (list, image);
                firstRows = msSince (start);
            }
        }
        paintVisible (list, image);
        wholeList = msSince (start);
        // The list and the progress counter take the same messages separately, so both must arrive
        // at the full count for the timing to stand.
        if (list.getNumRows() != eventCount || progress.count != eventCount)
            state.SkipWithError ("the list did not take every result");
    }
    state.counters["first_rows_ms"] = firstRows;
    state.counters["whole_list_ms"] = wholeList;
    state.counters["reference_copy_ms"] = reference;
    state.counters["whole_list_x_reference"] = wholeList / reference;
}
BENCHMARK (BM_ActivitySearchOf10000Results)->Unit (benchmark::kMillisecond)->Iterations (3);
}

// The framework lives around the whole run: the components need its message manager.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
