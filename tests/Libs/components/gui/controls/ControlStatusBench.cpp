// What the controls do with each "Status" a tile reports (one per picture of the selected
// camera): the playback buttons' state, the goto control's time texts and the resolution limits,
// measured against the reference of reading the message's JSON text once, which every frame and
// content does for every message anyway.
#include "ControlMessages.h"
#include "Utilities.h"
#include <benchmark/benchmark.h>

namespace
{
const juce::String statusText = R"({"type": "Status", "action": "change", "origin": "KavroObject", "resolution": "med", "hasLive": true,
    "siteId": "SIM", "chanId": "Ab12Cd", "offset": 3600, "timeline": 1767225600, "sstate": "Live", "state": "LIVE",
    "host": "10.0.0.9", "displayMode": 5, "max_live_multiway_hi": 16, "max_live_multiway_med": 9})";

void readStatus (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (parseUntrustedJson (statusText));
}

void followStatus (benchmark::State& state)
{
    const auto status = parseUntrustedJson (statusText);
    int64_t timeline = controls::integerOf (status, "timeline");
    for (auto _ : state)
    {
        const auto layout = controls::playback::layoutFor (controls::playback::stateOfStatus (status));
        benchmark::DoNotOptimize (layout);
        // Each picture carries a new time.
        const auto shown = controls::gotoTime::shownTimeOf (timeline++, controls::integerOf (status, "offset"));
        benchmark::DoNotOptimize (controls::gotoTime::timeText (*shown));
        benchmark::DoNotOptimize (controls::gotoTime::dateText (*shown, "%d-%m-%Y"));
        const auto mode = controls::integerOf (status, "displayMode");
        benchmark::DoNotOptimize (controls::resolution::exceedsLimit (controls::integerOf (status, "max_live_multiway_hi"), mode));
        benchmark::DoNotOptimize (controls::resolution::buttonOfResolution (controls::textOf (status, "resolution")));
    }
}
}

BENCHMARK (readStatus);
BENCHMARK (followStatus);
