// The overlays as the video view paints them over a picture: Draw commands, presentation
// documents, motion zones, activity boxes, text in image and map arrows, each behind its menu
// option, checked at chosen pixels of the painted image.
#include "DriveTestSupport.h"

using namespace tiletest;
using juce::var;

namespace
{
const juce::Colour red (0xffff0000), cyan (0xff00ffff), lightGrey (0xffd3d3d3), black (0xff000000);

bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// Pixels with any red in them and nothing else: the arrows, however faint.
int countReddish (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += c.getRed() > 20 && c.getGreen() < 10 ? 1 : 0;
        }
    return n;
}

juce::String describe (juce::Colour c) { return c.toDisplayString (false); }
}

class OverlayPaintTest : public DriveTest
{
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        // The picture itself: plain black, so that every coloured pixel is an overlay.
        view->setTextureDrawer ([] (juce::Graphics& g, const VideoTextureInfo&, juce::Rectangle<int> r) { g.setColour (black); g.fillRect (r); });
        showCameras (0, { camera ("S1", "c1", 1) });
        source = drive->source (0);
        view->applyDisplayToggle (10);   // no labels over the overlays
    }

    juce::Image paint()
    {
        juce::Image image (juce::Image::RGB, 640, 480, true);
        juce::Graphics g (image);
        view->paint (g);
        return image;
    }

    void setVariable (const char* name, const juce::var& value)
    {
        view->getTileVariables()->setVariable (name, value);
        ASSERT_TRUE (flushMessages());
    }

    DriveSource* source = nullptr;
};

TEST_F (OverlayPaintTest, AnalyticsDrawCommandsAndPresentations)
{
    setVariable ("Draw", array ({ "c:ff;r:10,10,50,40", "c:ffff00;l:50,50,90,50" }));
    setVariable ("Presentation", array ({ R"(<presentation xres="320" yres="240" scale="pixel"><object bounds="200,150,300,230"/></presentation>)" }));

    auto image = paint();
    EXPECT_TRUE (near (image.getPixelAt (60, 50), black)) << "nothing before Display Analytics";
    EXPECT_EQ (countNear (image, { 0, 0, 640, 480 }, red), 0);

    view->applyDisplayToggle (13);
    image = paint();
    for (auto p : { juce::Point<int> (20, 20), juce::Point<int> (60, 20), juce::Point<int> (20, 50), juce::Point<int> (99, 79) })
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), red)) << p.toString() << " " << describe (image.getPixelAt (p.x, p.y));
    EXPECT_TRUE (near (image.getPixelAt (60, 50), black)) << "an outline, not a fill";
    // c:ffff00 is green and blue: cyan, drawn from 50 % to 90 % across the middle.
    // A one-pixel line on a pixel boundary covers the two rows beside it.
    EXPECT_GT (image.getPixelAt (450, 240).getGreen() + image.getPixelAt (450, 239).getGreen(), 200) << describe (image.getPixelAt (450, 240));
    EXPECT_LT (image.getPixelAt (450, 240).getRed(), 40);
    EXPECT_TRUE (near (image.getPixelAt (250, 240), black));
    // The presentation's object in its 320 x 240 picture: (400, 300) to (600, 460).
    EXPECT_TRUE (near (image.getPixelAt (500, 300), cyan)) << describe (image.getPixelAt (500, 300));
    EXPECT_TRUE (near (image.getPixelAt (400, 400), cyan));
    EXPECT_TRUE (near (image.getPixelAt (500, 400), black));

    // A zoomed picture shows no overlay at all (its zoom icon sits at the top right).
    source->setDigitalZoom (1, 0, 2.0f);
    image = paint();
    EXPECT_EQ (countNear (image, { 0, 0, 580, 480 }, red), 0);
    EXPECT_EQ (countNear (image, { 0, 0, 580, 480 }, cyan), 0);
}

TEST_F (OverlayPaintTest, MotionZonesActivityBoxesAndTextInImage)
{
    setVariable ("Vmdzone", array ({ "1,10,10,20,20", "broken" }));
    setVariable ("Actmask", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,");
    source->setEmbedded ("Name: Gate\r\nText:1:WATCH\r\nText:2:LINE TWO\r\n");

    auto image = paint();
    EXPECT_EQ (countNear (image, { 0, 0, 640, 480 }, lightGrey, 10), 0) << "nothing before the options are on";
    EXPECT_EQ (view->getTextInImageLines(), (juce::StringArray { "WATCH", "LINE TWO" }));
    ASSERT_TRUE (pumpUntil ([&] { return view->getTileVariables()->getVariableValue ("TxtInImg").toString() == "WATCH\nLINE TWO"; }));

    view->applyDisplayToggle (12);
    image = paint();
    // The zone covers cells 10..20 of 80 x 64: (80, 75) to (160, 150).
    EXPECT_TRUE (near (image.getPixelAt (120, 75), lightGrey, 10)) << describe (image.getPixelAt (120, 75));
    EXPECT_TRUE (near (image.getPixelAt (80, 100), lightGrey, 10));
    EXPECT_TRUE (near (image.getPixelAt (120, 100), black));

    view->applyDisplayToggle (11);
    image = paint();
    // Row 15, column 15: the box 2 pixels inside the last cell, (602, 452) 36 x 26.
    EXPECT_TRUE (near (image.getPixelAt (620, 452), lightGrey, 10)) << describe (image.getPixelAt (620, 452));
    EXPECT_TRUE (near (image.getPixelAt (602, 465), lightGrey, 10));
    EXPECT_TRUE (near (image.getPixelAt (620, 465), black));
    EXPECT_TRUE (near (image.getPixelAt (620, 449), black));

    EXPECT_EQ (countNear (image, { 0, 0, 200, 36 }, lightGrey, 60), 0);
    view->applyDisplayToggle (15);
    image = paint();
    // Two lines 14 pixels apart from (4, 4), grey over a black outline.
    EXPECT_GT (countNear (image, { 4, 4, 120, 14 }, lightGrey, 60), 10);
    EXPECT_GT (countNear (image, { 4, 18, 120, 14 }, lightGrey, 60), 10);
    EXPECT_EQ (countNear (image, { 4, 34, 120, 14 }, lightGrey, 60), 0);
}

TEST_F (OverlayPaintTest, MapArrowsPointTheirWayAndLightUpUnderThePointer)
{
    source->setArrows ({ { 50.0f, 50.0f, 0.0f, 60.0f, 7, {} }, { 15.0f, 20.0f, 90.0f, 60.0f, 8, {} } });
    auto image = paint();
    EXPECT_EQ (countReddish (image), 0) << "no arrows without Display Map Arrows";

    view->applyDisplayToggle (16);
    image = paint();
    // The first arrow: a 128-pixel square round the middle, pointing up, at 20 %.
    const auto faint = image.getPixelAt (320, 240);
    EXPECT_GT (faint.getRed(), 30);
    EXPECT_LT (faint.getRed(), 80);
    EXPECT_EQ (faint.getGreen(), 0);
    EXPECT_GT (image.getPixelAt (320, 190).getRed(), 30) << "the tip is above the middle";
    EXPECT_LT (image.getPixelAt (260, 290).getRed(), 10) << "the lower corners are clear";
    EXPECT_EQ (source->getArrows()[0].drawn, juce::Rectangle<int> (256, 176, 128, 128));
    // The second, turned 90 degrees clockwise: its tip is on the right.
    const auto second = source->getArrows()[1].drawn;
    EXPECT_EQ (second, juce::Rectangle<int> (32, 32, 128, 128));
    EXPECT_GT (image.getPixelAt (second.getCentreX() + 50, second.getCentreY()).getRed(), 30);
    EXPECT_LT (image.getPixelAt (second.getCentreX(), second.getY() + 8).getRed(), 10);

    // Over an arrow every arrow shows at 70 %; a press there selects the camera it points to.
    PointerWindow window (*view);
    window.moveTo ({ 320, 240 });
    EXPECT_TRUE (view->isPointerOverArrow());
    image = paint();
    EXPECT_GT (image.getPixelAt (320, 240).getRed(), 150);
    EXPECT_GT (image.getPixelAt (second.getCentreX() + 50, second.getCentreY()).getRed(), 150);
    host.clear();
    window.click ({ 320, 240 });
    const auto request = host.last ("SiteDatabase", "get_camera");
    EXPECT_EQ ((int) request["camera_alias"], 7) << json (host.all());
    window.moveTo ({ 600, 400 });
    EXPECT_FALSE (view->isPointerOverArrow());
}

TEST_F (OverlayPaintTest, GridSegmentsDrawTheirChannelsDrawCommands)
{
    showCameras (1, { camera ("S1", "c1", 1), camera ("S1", "c2", 2) });
    drive->source (0)->setVsd ({ "c:ff;r:0,0,319,239" });
    drive->source (1)->setVsd ({ "c:ff00;r:0,0,319,239" });
    view->applyDisplayToggle (13);
    const auto image = paint();
    // Segment 0 is (0, 0, 320, 240) and segment 1 (320, 0, 320, 240), pictures fitted into them.
    EXPECT_TRUE (near (image.getPixelAt (100, 0), red)) << describe (image.getPixelAt (100, 0));
    EXPECT_TRUE (near (image.getPixelAt (420, 0), juce::Colour (0xff00ff00))) << describe (image.getPixelAt (420, 0));
    EXPECT_TRUE (near (image.getPixelAt (100, 100), black));

    // A segment's picture is zoomed in its own view (its index): zoomed there it draws no
    // commands, whose positions no longer match it; another view's zoom changes nothing.
    drive->source (1)->setDigitalZoom (2, 0, 2.0f);
    const auto otherView = paint();
    EXPECT_TRUE (near (otherView.getPixelAt (420, 0), juce::Colour (0xff00ff00))) << describe (otherView.getPixelAt (420, 0));
    drive->source (1)->setDigitalZoom (2, 1, 2.0f);
    const auto zoomed = paint();
    EXPECT_TRUE (near (zoomed.getPixelAt (100, 0), red)) << describe (zoomed.getPixelAt (100, 0));
    EXPECT_TRUE (near (zoomed.getPixelAt (420, 0), black)) << describe (zoomed.getPixelAt (420, 0));
}
