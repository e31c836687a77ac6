// Pictures of the video view painted into an Image: fake sources report a picture and the
// view's texture drawer fills the picture's rectangle with a colour of that texture, so the
// grids, the fitting, fallback pictures, grid lines, the active segment, icons and labels can
// be checked pixel by pixel.
#include "TileTestSupport.h"
#include <TilePictures.h>

using namespace tiletest;
using juce::var;

namespace
{
// The hue moves by 37 hundredths per id: 10 gives 0.70, 11 gives 0.07, 12 gives 0.44. Since 37 and
// 100 share no factor, ids less than 100 apart get different hues, enough for a 36 way grid. At
// brightness 0.6 no channel goes much above 153, so a picture can't count as label ink, which
// starts above 190.
juce::Colour textureColour (std::uint32_t id)
{
    return juce::Colour::fromHSV ((float) ((id * 37u) % 100u) / 100.0f, 0.8f, 0.6f, 1.0f);
}

bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 0)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

bool isLabelInk (juce::Colour c) { return c.getRed() > 190 && c.getGreen() > 190 && c.getBlue() > 190; }

// Light pixels of the labels inside a rectangle of the picture.
int inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += isLabelInk (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Renders need no window: showCameras() gives the view fake sources with sized textures, and
// render() paints it straight into an image. Texture ids start at 10, so the picture of segment i
// is known by textureColour (10 + i).
class PaintTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        fillTextures (*view);
    }

    static void fillTextures (StreamVideo& v)
    {
        v.setTextureDrawer ([] (juce::Graphics& g, const VideoTextureInfo& info, juce::Rectangle<int> r) {
            g.setColour (textureColour (info.textureId));
            g.fillRect (r);
        });
    }

    // A new view with a new factory, for one case of a table.
    void freshView()
    {
        // The factory is replaced before the view is made, so that the view takes its sources from
        // the new one and factory->source (0) is again the source of its first camera.
        factory = std::make_shared<FakeFactory>();
        view = makeView ("TILE1");
        fillTextures (*view);
    }

    // Each camera i of the reply shows texture 10 + i, w x h.
    void showCameras (int mode, int count, int w = 640, int h = 360, const std::function<void (int, var&)>& adjust = {})
    {
        view->setLayoutMode (mode, true);
        juce::Array<var> cameras;
        for (int i = 0; i < count; ++i)
        {
            auto c = camera ("S1", (juce::String ("C-") + juce::String (i)).toRawUTF8(), i + 1);
            if (adjust)
                adjust (i, c);
            cameras.add (c);
        }
        // Counting from here leaves earlier sources alone: the first one this reply creates gets
        // texture 10, the second 11, whatever the factory made before.
        const int before = factory->created();
        deliver (reply (count == 1 ? "get_camera" : "get_camera_list", "ignore", cameras));
        for (int i = before; i < factory->created(); ++i)
            if (auto* s = factory->source (i))
                s->showPicture (10 + (i - before), w, h);
    }

    // Without v the fixture's own view is drawn. The size is set before painting because the grid
    // and the fitting follow it. Calling paint() directly draws the view's own content without
    // child components, onto an image cleared to black.
    juce::Image render (int w, int h, StreamVideo* v = nullptr)
    {
        v = v != nullptr ? v : view.get();
        v->setSize (w, h);
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        v->paint (g);
        return image;
    }
};
}

TEST_F (PaintTest, EachOfTheEightGridsShowsEveryPictureInItsCell)
{
    const int w = 600, h = 360;
    for (int mode = 0; mode < tile::numLayouts; ++mode)
    {
        freshView();
        const int count = tile::segmentCount (mode);
        showCameras (mode, count);
        // Blank texts keep the title and time off the sampled pixels.
        for (int i = 0; i < count; ++i)
            factory->source (i)->setTexts ({}, {});
        const auto image = render (w, h);
        for (int i = 0; i < count; ++i)
        {
            const auto cell = tile::segmentCell (mode, w, h, i);
            EXPECT_TRUE (sameColour (image.getPixelAt (cell.x + cell.w / 2, cell.y + cell.h / 2), textureColour ((std::uint32_t) (10 + i))))
                << tile::layoutInfo (mode).name << " segment " << i;
        }

        // Separating lines between the first two cells of the first row, except in 25 and 36 way.
        if (mode == 0)
            continue;
        const auto first = tile::segmentCell (mode, w, h, 0);
        const int y = first.y + first.h / 2;
        // x = first.w is the first column of the second cell. Halfway down, a 16:9 picture in a
        // narrower cell, such as 300 x 180 in the quad, reaches both side edges and has its bars
        // above and below, so a colour that matches neither neighbour is a line and not a bar.
        const auto onLine = image.getPixelAt (first.w, y);
        const bool lineDrawn = ! sameColour (onLine, textureColour (10), 2) && ! sameColour (onLine, textureColour (11), 2);
        EXPECT_EQ (lineDrawn, mode <= 5) << tile::layoutInfo (mode).name;
    }
}

TEST_F (PaintTest, PicturesKeepTheirShapeWithBlackBars)
{
    struct Case
    {
        int tileW, tileH, picW, picH;
        juce::Rectangle<int> expected;
    };
    // 704 x 288 is shown at twice its height: 480 * 704 / 576 = 586.67 gives 586 columns, leaving
    // 27 on each side of 640. 1920 x 1080 takes the full width of 1000, and 1000 * 1080 / 1920 =
    // 562.5 gives 562 rows, leaving 219 above and below.
    const Case cases[] = {
        { 640, 480, 704, 288, { 27, 0, 586, 480 } },
        { 1000, 1000, 1920, 1080, { 0, 219, 1000, 562 } },
    };
    for (const auto& c : cases)
    {
        freshView();
        showCameras (0, 1, c.picW, c.picH);
        factory->source (0)->setTexts ({}, {});
        const auto image = render (c.tileW, c.tileH);
        const auto colour = textureColour (10);
        const auto r = c.expected;
        const int midX = r.getCentreX(), midY = r.getCentreY();
        // The outermost pixels of the rectangle must be picture and the next ones out must be bar.
        // getRight() and getBottom() are exclusive: in the first case the last picture column is
        // 612 and the bar starts at 613.
        EXPECT_TRUE (sameColour (image.getPixelAt (r.getX(), midY), colour)) << c.picW << "x" << c.picH;
        EXPECT_TRUE (sameColour (image.getPixelAt (r.getRight() - 1, midY), colour));
        EXPECT_TRUE (sameColour (image.getPixelAt (midX, r.getY()), colour));
        EXPECT_TRUE (sameColour (image.getPixelAt (midX, r.getBottom() - 1), colour));
        if (r.getX() > 0)
        {
            EXPECT_TRUE (sameColour (image.getPixelAt (r.getX() - 1, midY), juce::Colours::black));
            EXPECT_TRUE (sameColour (image.getPixelAt (r.getRight(), midY), juce::Colours::black));
        }
        if (r.getY() > 0)
        {
            EXPECT_TRUE (sameColour (image.getPixelAt (midX, r.getY() - 1), juce::Colours::black));
            EXPECT_TRUE (sameColour (image.getPixelAt (midX, r.getBottom()), juce::Colours::black));
        }
    }
}

TEST_F (PaintTest, SegmentsWithoutAPictureShowTheFallbackPictures)
{
    // Nothing has been delivered yet. A tile of 320 x 180 is itself 16:9, so a row 10 pixels above
    // the bottom belongs to the picture, not to a bar.
    const auto idle = render (320, 180);
    EXPECT_FALSE (sameColour (idle.getPixelAt (160, 170), juce::Colours::black)) << "the idle picture fills a 16:9 tile";

    // A reply without cameras marks the segment: the timed-out notice instead.
    deliver (reply ("get_camera", "ignore", array ({})));
    const auto timedOut = render (320, 180);
    EXPECT_FALSE (imagesEqual (idle, timedOut));

    // A multiway tile whose only source has a texture of no size shows fallbacks everywhere.
    auto other = makeView ("TILE2");
    // fillAll ignores the rectangle it is given, so a call of this drawer even for an empty one
    // would show as red and break the comparison at the end.
    other->setTextureDrawer ([] (juce::Graphics& g, const VideoTextureInfo&, juce::Rectangle<int> r) { g.fillAll (juce::Colours::red); juce::ignoreUnused (r); });
    other->setLayoutMode (1, false);
    const auto empty = render (320, 180, other.get());
    other->actionListenerCallback (juce::JSON::toString (reply ("get_camera_list", "ignore", array ({ camera ("S1", "Z-1", 1) }))));
    auto* zero = factory->source (factory->created() - 1);
    zero->setTexts ({}, {});
    zero->showPicture (10, 0, 0);
    EXPECT_TRUE (imagesEqual (render (320, 180, other.get()), empty));
}

TEST_F (PaintTest, TheActiveSegmentIsOutlinedInBlue)
{
    showCameras (1, 4);
    for (int i = 0; i < 4; ++i)
        factory->source (i)->setTexts ({}, {});
    view->setActiveSegment (2);
    const auto image = render (600, 360);
    // Segment 2 is the lower left cell, (0, 180) 300 x 180, so (0, 270) is halfway down its left
    // edge. Texture colours stay near 153 at most, so a blue above 180 has to come from the
    // outline.
    const auto c = image.getPixelAt (0, 270);
    EXPECT_GT (c.getBlue(), 180) << "left edge of segment 2";
    EXPECT_LT (c.getRed(), 100);
    // Column 301 lies just past the grid line at 300. Texture 11 is an orange with little blue,
    // about 31, so an outline here would show as a clear rise in blue.
    const auto notActive = image.getPixelAt (301, 90);
    EXPECT_TRUE (sameColour (notActive, textureColour (11), 40)) << "segment 1 keeps its picture at the edge";
    EXPECT_LT (notActive.getBlue() - textureColour (11).getBlue(), 60);
}

TEST_F (PaintTest, LabelsSitWhereTheyBelong)
{
    showCameras (1, 4);
    for (int i = 0; i < 4; ++i)
        factory->source (i)->setTexts ("Front Gate", "12:00:00 01-01-2024", {}, "Play");
    auto image = render (600, 360);
    for (int i = 0; i < 4; ++i)
    {
        // For segment 0, 300 x 180 at the origin, the title strip is x 75 to 225 and y 4 to 22,
        // the time strip is y 158 to 176, and the mode is x 4 to 44. The strips don't overlap, so
        // ink in one can't stand for another label.
        const auto cell = tile::segmentCell (1, 600, 360, i);
        const juce::Rectangle<int> top (cell.x + cell.w / 4, cell.y + 4, cell.w / 2, 18), bottom (cell.x + cell.w / 4, cell.y + cell.h - 22, cell.w / 2, 18),
            topLeft (cell.x + 4, cell.y + 4, 40, 18), middle (cell.x + cell.w / 4, cell.y + cell.h / 2 - 10, cell.w / 2, 20);
        EXPECT_GT (inkIn (image, top), 20) << "title of segment " << i;
        EXPECT_GT (inkIn (image, bottom), 20) << "time of segment " << i;
        EXPECT_GT (inkIn (image, topLeft), 10) << "transport mode of segment " << i << " in the quad layout";
        EXPECT_EQ (inkIn (image, middle), 0) << "nothing across the middle of segment " << i;
    }

    // Six way: no transport mode; without labels: no text at all.
    freshView();
    showCameras (2, 6);
    for (int i = 0; i < 6; ++i)
        factory->source (i)->setTexts ("Front Gate", "12:00:00", {}, "Play");
    image = render (600, 360);
    // The title check that follows shows that labels are being drawn, so the zero here is down to
    // the layout.
    EXPECT_EQ (inkIn (image, { 4, 4, 30, 18 }), 0);
    EXPECT_GT (inkIn (image, { 50, 4, 100, 18 }), 20);
    deliver (object ({ { "type", "DisplayOptions" }, { "displayTimedateOverlays", false } }));
    image = render (600, 360);
    EXPECT_EQ (inkIn (image, image.getBounds()), 0);
}

TEST_F (PaintTest, AFailedConnectionShowsItsStateInsteadOfTheTitle)
{
    // A new view per call means the images differ just by what is passed in. The failed one must
    // match, pixel for pixel, a healthy view whose title is the state text; the last comparison
    // proves that the two titles do look different.
    auto renderWith = [&] (bool failed, const char* title, const char* state) {
        freshView();
        showCameras (0, 1);
        auto* s = factory->source (0);
        s->connectionFailed = failed;
        s->setTexts (title, "12:00:00", state);
        return render (400, 240);
    };
    const auto failed = renderWith (true, "Front Gate", "Connection timeout");
    EXPECT_TRUE (imagesEqual (failed, renderWith (false, "Connection timeout", "")));
    EXPECT_FALSE (imagesEqual (failed, renderWith (false, "Front Gate", "")));
}

TEST_F (PaintTest, StateIconsSitInTheTopRightCorner)
{
    showCameras (1, 4, 640, 360, [] (int i, var& c) {
        if (i == 0)
            c.getDynamicObject()->setProperty ("telemetry", true);
    });
    for (int i = 0; i < 4; ++i)
        factory->source (i)->setTexts ({}, {});
    factory->source (1)->setDigitalZoom (2, 1, 2.0f);
    auto iconArea = [] (int segment) {
        const auto cell = tile::segmentCell (1, 600, 360, segment);
        // In segment 0 this is (260, 10) 30 x 30. The 640 x 360 picture is 300 x 168 there and
        // starts at row 6, so the square holds picture alone, clear of bars and grid lines, and a
        // plain camera can be held to a count of 0.
        return juce::Rectangle<int> (cell.x + cell.w - 40, cell.y + 10, 30, 30);
    };
    auto differsFromPicture = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour picture) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += sameColour (image.getPixelAt (x, y), picture, 3) ? 0 : 1;
        return n;
    };
    const auto image = render (600, 360);
    EXPECT_GT (differsFromPicture (image, iconArea (0), textureColour (10)), 50) << "PTZ camera";
    EXPECT_GT (differsFromPicture (image, iconArea (1), textureColour (11)), 50) << "zoomed camera";
    EXPECT_EQ (differsFromPicture (image, iconArea (2), textureColour (12)), 0) << "plain camera";
}

TEST_F (PaintTest, EverySegmentTellsItsSourceWhereItsPictureIsShown)
{
    // The sources keep no more of a picture than its place needs: each hears of its fitted
    // rectangle, and a zoomed segment that it needs the whole picture.
    showCameras (1, 4, 640, 360);
    for (int i = 0; i < 4; ++i)
        factory->source (i)->setTexts ({}, {});
    factory->source (1)->setDigitalZoom (2, 1, 2.0f);
    render (600, 360);
    for (int i = 0; i < 4; ++i)
    {
        // In a 300 x 180 cell the picture is 300 wide and 300 * 360 / 640 = 168.75, cut to 168,
        // high. The ratio is written with doubles because 640 / 360 in integers would be 1.
        const auto picture = tile::fitPicture (tile::segmentCell (1, 600, 360, i), 640.0 / 360.0);
        // The last recorded call is compared, so earlier ones made with other values do no harm.
        // Segment 1 must report noteShownArea(2,300,168,zoomed); the other segments report their
        // own number and an empty last field.
        const auto calls = factory->source (i)->callsTo ("noteShownArea");
        ASSERT_FALSE (calls.isEmpty()) << "segment " << i;
        EXPECT_EQ (calls[calls.size() - 1], "noteShownArea(" + juce::String (i + 1) + "," + juce::String (picture.w) + ","
                                                 + juce::String (picture.h) + "," + (i == 1 ? "zoomed" : "") + ")")
            << "segment " << i;
    }
}
