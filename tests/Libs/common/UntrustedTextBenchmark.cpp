// A site database file and a device's XML reply, read by the untrusted-text readers against the
// framework's own parsers on the same text in the same loop ("ratio_to_framework" = framework
// time / reader time; above 1 the reader is faster). The time shown is that of both.
#include "Utilities.h"
#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
juce::String siteDatabaseText()
{
    juce::Array<juce::var> sites;
    for (int s = 0; s < 200; ++s)
    {
        // The object is reference counted: the var made from it at the end of the loop body takes
        // ownership, so nothing here deletes it.
        auto* site = new juce::DynamicObject();
        site->setProperty("site_id", "site-" + juce::String(s));
        site->setProperty("name", juce::String::fromUTF8("D\xc3\xa9p\xc3\xb4t ") + juce::String(s));
        site->setProperty("url", "10.1." + juce::String(s / 250) + "." + juce::String(s % 250) + ":8080");
        site->setProperty("latitude", 51.5 + s * 0.001);
        site->setProperty("longitude", -0.12 - s * 0.001);
        site->setProperty("display_maxcams", 16);
        juce::Array<juce::var> cameras;
        for (int c = 1; c <= 16; ++c)
        {
            auto* camera = new juce::DynamicObject();
            camera->setProperty("alias_camera_num", c);
            camera->setProperty("title", "Camera " + juce::String(c));
            camera->setProperty("live", true);
            cameras.add(juce::var(camera));
        }
        site->setProperty("cameraList", cameras);
        sites.add(juce::var(site));
    }
    auto* file = new juce::DynamicObject();
    file->setProperty("servers", sites);
    return juce::JSON::toString(juce::var(file));
}

juce::String deviceXmlText()
{
    juce::String text = "<?xml version=\"1.0\"?>\n<recordings>\n";
    // Each part mixes attributes, nested elements, an entity and text after a child. Cameras cycle
    // through 1 to 16 and starts are 60 apart, so i = 17 gives cam 2 and start 1700001020.
    for (int i = 0; i < 500; ++i)
        text << "  <part cam=\"" << (i % 16 + 1) << "\" start=\"" << (1700000000 + i * 60)
             << "\"><info><timeStamp>2024-01-01T00:00:00.000z</timeStamp></info>Part &amp; " << i << "</part>\n";
    return text + "</recordings>\n";
}

template <typename Reader, typename Framework>
void compare(benchmark::State& state, Reader&& reader, Framework&& framework)
{
    double readerSeconds = 0, frameworkSeconds = 0;
    for (auto _ : state)
    {
        const auto a = std::chrono::steady_clock::now();
        // DoNotOptimize keeps the compiler from dropping a parse whose result is unused. The
        // temporary result dies at the end of this statement, before the next clock reading, so
        // freeing the tree is part of the measured time for both sides.
        benchmark::DoNotOptimize(reader());
        const auto b = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(framework());
        const auto c = std::chrono::steady_clock::now();
        readerSeconds += std::chrono::duration<double>(b - a).count();
        frameworkSeconds += std::chrono::duration<double>(c - b).count();
    }
    // The ratio is taken from the summed times, not averaged over iterations: 2 s in the reader
    // and 3 s in the framework give 1.5. A reader total of zero gives 0 instead of a division by
    // zero.
    state.counters["ratio_to_framework"] = readerSeconds > 0 ? frameworkSeconds / readerSeconds : 0.0;
}

void readSiteDatabaseJson(benchmark::State& state)
{
    // The text is built once, before the timed loop, so making it does not count.
    const auto text = siteDatabaseText();
    compare(state, [&] { return parseUntrustedJson(text); }, [&] { return juce::JSON::parse(text); });
}

void readDeviceXml(benchmark::State& state)
{
    const auto text = deviceXmlText();
    // Comparing with nullptr inside the lambda reduces the tree to a bool, so it is freed before
    // the lambda returns and still within the measured time.
    compare(state, [&] { return parseUntrustedXml(text) != nullptr; }, [&] { return juce::XmlDocument::parse(text) != nullptr; });
}
} // namespace

// The unit changes only how the time is displayed; the ratio counter has no unit.
BENCHMARK(readSiteDatabaseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(readDeviceXml)->Unit(benchmark::kMillisecond);
