// The overlays are read from their texts on every paint of the render thread. Measured here: a
// busy analytics picture (Draw lines, presentation documents, motion zones, activity grid)
// read and drawn, against drawing the same steps already read; and the whole paint of a view
// with those overlays on, against the same paint with them off. Reference and measurement run
// in the same iterations.
#include "DriveTestSupport.h"
#include <TileOverlays.h>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace tiletest;
using Clock = std::chrono::steady_clock;

namespace
{
const tile::Rect area { 0, 0, 640, 480 };

juce::StringArray drawLines()
{
    juce::StringArray lines;
    for (int i = 0; i < 20; ++i)
        lines.add ("c:" + juce::String::toHexString (0x10204 * (i + 1)) + ";r:" + juce::String (i * 10) + ",20," + juce::String (i * 10 + 40)
                   + ",80;t:" + juce::String (i * 10) + ",90,Object&" + juce::String (i) + ";l:10,10,20,20,30,40,50,60");
    return lines;
}

juce::StringArray presentations()
{
    return { R"(<presentation xres="704" yres="576" scale="pixel"><object region="1" count="2" bounds="10,10,200,300"><rect bounds="20,20,100,100"/></object>
              <track object_id="7" status="1" bounds="300,300,400,400"><polyline x="1,50,100,150,200,250,300" y="1,50,100,150,200,250,300"/></track>
              <tripwire region="1" bounds="0,288,704,288"><trigger direction="in" count="3"><target id="1" status="0" intersect="352,288"/></trigger></tripwire></presentation>)",
             R"(<presentation scale="percent"><object bounds="10.5,10.5,20.25,30.75"/></presentation>)" };
}

juce::StringArray zones()
{
    juce::StringArray z;
    for (int i = 0; i < 10; ++i)
        z.add (juce::String (i) + "," + juce::String (i * 7) + ",4," + juce::String (i * 7 + 6) + ",20");
    return z;
}

const char* const activity = "8001,4002,2004,1008,810,420,240,180,180,240,420,810,1008,2004,4002,8001,";

void drawSteps (juce::Graphics& g, const std::vector<tile::OverlayStep>& steps)
{
    for (const auto& s : steps)
    {
        g.setColour (juce::Colour (s.argb));
        if (s.kind == tile::OverlayStep::Kind::rectangle)
            g.drawRect (s.rect.x, s.rect.y, s.rect.w, s.rect.h, 1);
        else if (s.kind == tile::OverlayStep::Kind::text)
            for (int i = 0; i < s.lines.size(); ++i)
                g.drawSingleLineText (s.lines[i], s.textX, s.baseline + 15 * i);
        else
            for (size_t i = 1; i < s.points.size(); ++i)
                g.drawLine (s.points[i - 1].x, s.points[i - 1].y, s.points[i].x, s.points[i].y, 1.0f);
    }
}

std::vector<tile::OverlayStep> readAll (const juce::StringArray& draw, const juce::StringArray& docs)
{
    auto steps = tile::parseDrawCommands (draw, area, 15);
    for (const auto& d : docs)
        for (auto& s : tile::parsePresentation (d, area))
            steps.push_back (std::move (s));
    for (const auto& r : tile::parseVmdZones (zones(), area))
        steps.push_back ({ tile::OverlayStep::Kind::rectangle, tile::overlayLightGrey, r, {}, {}, 0, 0 });
    for (const auto& r : tile::activityBoxes (activity, area))
        steps.push_back ({ tile::OverlayStep::Kind::rectangle, tile::overlayLightGrey, r, {}, {}, 0, 0 });
    return steps;
}

juce::ScopedJuceInitialiser_GUI& framework()
{
    static juce::ScopedJuceInitialiser_GUI instance;
    return instance;
}

// Read and drawn, against drawing the steps already read.
void BM_OverlaysReadAndDrawn (benchmark::State& state)
{
    framework();
    const auto draw = drawLines();
    const auto docs = presentations();
    const auto prepared = readAll (draw, docs);
    juce::Image image (juce::Image::RGB, 640, 480, true);
    double ours = 0.0, reference = 0.0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        {
            juce::Graphics g (image);
            drawSteps (g, readAll (draw, docs));
        }
        const double took = std::chrono::duration<double> (Clock::now() - start).count();
        start = Clock::now();
        {
            juce::Graphics g (image);
            drawSteps (g, prepared);
        }
        reference += std::chrono::duration<double> (Clock::now() - start).count();
        ours += took;
        state.SetIterationTime (took);
    }
    state.counters["steps"] = (double) prepared.size();
    state.counters["ratio_to_drawing_only"] = reference > 0.0 ? ours / reference : 0.0;
}

// The view's whole paint of a 640 x 480 picture with every overlay on, against the same paint
// with them off.
void BM_ViewPaintWithOverlays (benchmark::State& state)
{
    framework();
    SysVarStoreVer2 global;
    SysVarStoreVer2::setGlobalStore (&global);
    auto factory = std::make_shared<DriveFactory>();
    juce::Image picture (juce::Image::RGB, 640, 480, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0, 0, juce::Colours::orange, 640, 480, false));
        g.fillAll();
    }
    auto makeView = [&] (bool overlays) {
        auto v = std::make_unique<StreamVideo> (overlays ? "ON" : "OFF", factory);
        v->setSize (640, 480);
        v->setTextureDrawer ([&picture] (juce::Graphics& g, const VideoTextureInfo&, juce::Rectangle<int> r) { g.drawImageAt (picture, r.getX(), r.getY()); });
        v->actionListenerCallback (juce::JSON::toString (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" },
                                                                   { "action", "cameraSelect" }, { "site_id", "S1" }, { "alias_camera_num", 1 } })));
        v->actionListenerCallback (juce::JSON::toString (reply ("get_camera", v->getPid() + "#1", array ({ camera ("S1", "c1", 1) }))));
        auto* store = v->getTileVariables();
        juce::Array<juce::var> d, p, z;
        for (const auto& s : drawLines())
            d.add (s);
        for (const auto& s : presentations())
            p.add (s);
        for (const auto& s : zones())
            z.add (s);
        store->setVariable ("Draw", d);
        store->setVariable ("Presentation", p);
        store->setVariable ("Vmdzone", z);
        store->setVariable ("Actmask", activity);
        if (overlays)
            for (int code : { 11, 12, 13, 15 })
                v->applyDisplayToggle (code);
        return v;
    };
    auto on = makeView (true), off = makeView (false);
    flushMessages();
    juce::Image frame (juce::Image::RGB, 640, 480, true);
    double ours = 0.0, reference = 0.0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        {
            juce::Graphics g (frame);
            on->paint (g);
        }
        const double took = std::chrono::duration<double> (Clock::now() - start).count();
        start = Clock::now();
        {
            juce::Graphics g (frame);
            off->paint (g);
        }
        reference += std::chrono::duration<double> (Clock::now() - start).count();
        ours += took;
        state.SetIterationTime (took);
    }
    state.counters["ratio_to_paint_without_overlays"] = reference > 0.0 ? ours / reference : 0.0;
    on.reset();
    off.reset();
    SysVarStoreVer2::setGlobalStore (nullptr);
}
}

BENCHMARK (BM_OverlaysReadAndDrawn)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ViewPaintWithOverlays)->UseManualTime()->Unit (benchmark::kMicrosecond);
