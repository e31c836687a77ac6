// Drawing one speedometer dial of a gauge's default size, as every repaint of a rotary gauge
// does, against the framework's own rotary slider of the same size drawn into the same picture.
#include "CustomLookComponent.h"

#include <benchmark/benchmark.h>

#include <chrono>

// Each iteration draws both dials and times each with its own clock pair, so the benchmark's
// reported time covers both drawings plus the set-up between them; the counters separate the two.
static void BM_SpeedometerVsFrameworkRotary(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    CustomLookComponent looks;
    juce::LookAndFeel_V4 reference;
    juce::Slider dial(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    dial.setRange(0.0, 100.0, 0.0);
    dial.setSize(125, 150);
    juce::Image picture(juce::Image::ARGB, 125, 150, true);
    double speedoSeconds = 0, referenceSeconds = 0;
    double value = 0.0;
    for (auto _ : state)
    {
        // Runs 7, 14, ... 98, 105, then back to 0; the slider's range clamps 105 to 100, so the
        // needle moves on every pass and reaches both ends.
        value = value >= 100.0 ? 0.0 : value + 7.0;
        dial.setValue(value, juce::dontSendNotification);

        // Repeated on each pass, before the clock starts, because the second half leaves the dial
        // with the reference look.
        looks.setupSpeedometer(dial, 30, 330, 6, 4, 100.0, 0.0, juce::Colours::red, juce::Colours::white);
        const auto t0 = std::chrono::steady_clock::now();
        {
            juce::Graphics g(picture);
            g.fillAll(juce::Colours::black);
            dial.paintEntireComponent(g, false);
        }
        // Reading a pixel keeps the drawing observable to the optimiser; both timed spans include
        // the same read.
        benchmark::DoNotOptimize(picture.getPixelAt(62, 40));
        const auto t1 = std::chrono::steady_clock::now();

        dial.setLookAndFeel(&reference);
        const auto t2 = std::chrono::steady_clock::now();
        {
            juce::Graphics g(picture);
            g.fillAll(juce::Colours::black);
            dial.paintEntireComponent(g, false);
        }
        benchmark::DoNotOptimize(picture.getPixelAt(62, 40));
        const auto t3 = std::chrono::steady_clock::now();
        speedoSeconds += std::chrono::duration<double>(t1 - t0).count();
        referenceSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    dial.setLookAndFeel(nullptr);
    state.counters["speedometer_dials_per_s"] = (double) state.iterations() / speedoSeconds;
    state.counters["framework_rotary_per_s"] = (double) state.iterations() / referenceSeconds;
    // Above 1 the speedometer is slower: 30 µs against 20 µs per dial gives 1.5.
    state.counters["time_ratio_to_framework"] = speedoSeconds / referenceSeconds;
}
BENCHMARK(BM_SpeedometerVsFrameworkRotary)->Unit(benchmark::kMicrosecond);
