// A tile's way from the reply bytes to the picture the tile paints: the checked decode into a
// framework image, against the framework's own PNG reader on the same whole tile.
#include "StreetMapTile.h"
#include "StreetMapTilePicture.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace
{
juce::MemoryBlock sampleTile()
{
    // Street-map-like content: flat areas, lines and text compress the way real tiles do.
    juce::Image image(juce::Image::ARGB, 256, 256, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xFFF2EFE9));
    g.setColour(juce::Colour(0xFFAAD3DF));
    g.fillEllipse(30.0f, 140.0f, 120.0f, 80.0f);
    g.setColour(juce::Colours::white);
    for (int i = 0; i < 8; ++i)
        g.drawLine(0.0f, (float) (i * 33), 256.0f, (float) (i * 29 + 20), 5.0f);
    g.setColour(juce::Colours::darkgrey);
    g.drawText("High Street", 40, 60, 180, 20, juce::Justification::centred);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

}

static void BM_TileDecodeVsFrameworkReader(benchmark::State& state)
{
    const auto tile = sampleTile();
    double checkedSeconds = 0, frameworkSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        streetmap::TilePicture picture;
        if (! streetmap::decodeTilePicture(tile.getData(), tile.getSize(), picture))
            state.SkipWithError("sample tile did not decode");
        auto checked = tilePictureToImage(picture);
        benchmark::DoNotOptimize(checked.getPixelAt(5, 5));
        const auto t1 = std::chrono::steady_clock::now();
        auto reference = juce::ImageFileFormat::loadFrom(tile.getData(), tile.getSize());
        benchmark::DoNotOptimize(reference.getPixelAt(5, 5));
        const auto t2 = std::chrono::steady_clock::now();
        checkedSeconds += std::chrono::duration<double>(t1 - t0).count();
        frameworkSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["checked_tiles_per_s"] = (double) state.iterations() / checkedSeconds;
    state.counters["framework_tiles_per_s"] = (double) state.iterations() / frameworkSeconds;
    state.counters["ratio_to_framework"] = frameworkSeconds / checkedSeconds;
}
BENCHMARK(BM_TileDecodeVsFrameworkReader);
