// Overlays the video view draws over its pictures: Draw commands and presentation documents
// of the analytics, motion zones, activity boxes, text in image and the map direction arrows.
// Painting holds stateLock; each overlay text is copied out of its own lock before it is drawn.
#include "StreamVideo.h"
#include "CrashLog.h"
#include "TileOverlays.h"

namespace
{
int intOf (const juce::var& v) { return tile::toInt (v); }

// Negative widths and heights become zero while x and y pass unchanged, so the parsers are never
// given a rectangle turned inside out.
tile::Rect areaOf (int x, int y, int w, int h) { return { x, y, std::max (w, 0), std::max (h, 0) }; }

// Draws one parsed step at the coordinates it carries. A step that lacks what its kind needs draws
// nothing: an empty rectangle, a polyline of fewer than two points, an arrow without exactly two.
// The step's colour stays set on g afterwards, so callers must set their own before drawing more.
void drawStep (juce::Graphics& g, const tile::OverlayStep& s)
{
    g.setColour (juce::Colour (s.argb));
    switch (s.kind)
    {
        case tile::OverlayStep::Kind::rectangle:
            if (s.rect.w > 0 && s.rect.h > 0)
                g.drawRect (s.rect.x, s.rect.y, s.rect.w, s.rect.h, 1);
            break;
        case tile::OverlayStep::Kind::polyline:
            // Joins each point to the one before it, so four points give three lines. Starting at
            // 1 keeps the unsigned index i - 1 from wrapping, and an empty list never enters the
            // loop.
            for (size_t i = 1; i < s.points.size(); ++i)
                g.drawLine (s.points[i - 1].x, s.points[i - 1].y, s.points[i].x, s.points[i].y, 1.0f);
            break;
        case tile::OverlayStep::Kind::arrow:
            if (s.points.size() == 2)
                g.drawArrow ({ s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y }, 1.0f, 10.0f, 10.0f);
            break;
        case tile::OverlayStep::Kind::text:
        {
            // One line under the other, never wrapped.
            const int fh = (int) g.getCurrentFont().getHeight();
            // With a font height of 14 and a baseline of 100, three lines stand on 100, 114 and
            // 128.
            for (int i = 0; i < s.lines.size(); ++i)
                g.drawSingleLineText (s.lines[i], s.textX, s.baseline + i * fh, juce::Justification::left);
            break;
        }
    }
}
}

// A red arrow pointing straight up on a transparent 87 x 87 picture, centred on its middle.
juce::Image makeDirectionArrowPicture()
{
    // The picture starts cleared, so everything outside the path stays transparent. The path spans
    // 7 to 80 across and 4 to 83 down, which puts its centre at 43.5 both ways;
    // drawDirectionArrows turns the picture about its middle and relies on that.
    juce::Image image (juce::Image::ARGB, 87, 87, true);
    juce::Graphics g (image);
    juce::Path arrow;
    arrow.startNewSubPath (43.5f, 4.0f);
    arrow.lineTo (80.0f, 44.0f);
    arrow.lineTo (57.0f, 44.0f);
    arrow.lineTo (57.0f, 83.0f);
    arrow.lineTo (30.0f, 83.0f);
    arrow.lineTo (30.0f, 44.0f);
    arrow.lineTo (7.0f, 44.0f);
    arrow.closeSubPath();
    g.setColour (juce::Colour (0xffff0000));
    g.fillPath (arrow);
    return image;
}

// Draws the layers of the single picture, each over the one before: motion zones, activity boxes,
// analytics commands, presentation documents, then text. Each has its own display flag.
// paintDisplay calls this only for a camera without fisheye whose connection has not failed.
void StreamVideo::drawOverlays (juce::Graphics& g, juce::Rectangle<int> picture)
{
    try
    {
        // A zoomed picture no longer matches the overlay coordinates.
        if (auto* s = paintSourceOfSegment (0))
            if (s->getDigitalZoom (intOf (entries[0]["alias_camera_num"]), 0) > 1.0f)
                return;
        const int x = picture.getX(), y = picture.getY(), w = picture.getWidth(), h = picture.getHeight();
        if (displayVmd.load())
            drawVmdZones (g, x, y, w, h);
        if (displayAct.load())
            drawActBoxes (g, x, y, w, h);
        if (displayVsd.load())
        {
            // The single picture takes its commands from the view's own list, whereas
            // drawSegmentVsd asks the segment's source for them.
            const auto lines = draw.getList();
            drawVsd (g, lines, x, y, w, h);
            drawPresentation (g, x, y, w, h);
        }
        if (displayTxtInImg.load())
            drawTxtInImg (g, x, y, w, h);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::drawOverlays")
}

// The grid's counterpart of drawOverlays: a segment shows only the Draw commands of its own
// camera. The source lookup turns down an index out of range before entries is indexed with it.
void StreamVideo::drawSegmentVsd (juce::Graphics& g, juce::Rectangle<int> picture, int segment)
{
    try
    {
        auto* s = paintSourceOfSegment (segment);
        if (s == nullptr)
            return;
        const int camera = intOf (entries[(size_t) segment]["alias_camera_num"]);
        // The segment's picture is zoomed in its own view (the segment's index), and then the
        // commands' positions no longer match it.
        if (s->getDigitalZoom (camera, segment) > 1.0f || ! displayVsd.load())
            return;
        drawVsd (g, s->getVsdData (camera), picture.getX(), picture.getY(), picture.getWidth(), picture.getHeight());
    }
    BT_CATCH_AND_REPORT ("StreamVideo::drawSegmentVsd")
}

void StreamVideo::drawVsd (juce::Graphics& g, const juce::StringArray& lines, int x, int y, int width, int height)
{
    // The height is cut to whole pixels just as drawStep does for its line spacing, so the parser
    // and the drawing count with the same number.
    const int fh = (int) g.getCurrentFont().getHeight();
    for (const auto& step : tile::parseDrawCommands (lines, areaOf (x, y, width, height), fh))
        drawStep (g, step);
}

void StreamVideo::drawPresentation (juce::Graphics& g, int x, int y, int width, int height)
{
    const auto documents = presentation.getList();
    for (const auto& document : documents)
        for (const auto& step : tile::parsePresentation (document, areaOf (x, y, width, height)))
            drawStep (g, step);
}

void StreamVideo::drawVmdZones (juce::Graphics& g, int x, int y, int width, int height)
{
    const auto zones = vmdzone.getList();
    if (zones.isEmpty())
        return;
    g.setColour (juce::Colour (tile::overlayLightGrey));
    for (const auto& r : tile::parseVmdZones (zones, areaOf (x, y, width, height)))
        if (r.w > 0 && r.h > 0)
            g.drawRect (r.x, r.y, r.w, r.h, 1);
}

void StreamVideo::drawActBoxes (juce::Graphics& g, int x, int y, int width, int height)
{
    const auto text = actmask.getText();
    if (text.isEmpty())
        return;
    // One colour serves all the boxes, as nothing in the loop changes it.
    g.setColour (juce::Colour (tile::overlayLightGrey));
    for (const auto& r : tile::activityBoxes (text, areaOf (x, y, width, height)))
        g.drawRect (r.x, r.y, r.w, r.h, 1);
}

// The lines were parsed by processTextInImage earlier in the same paint, under the stateLock still
// held here, so they are read without a further lock.
void StreamVideo::drawTxtInImg (juce::Graphics& g, int x, int y, int width, int height)
{
    if (txtInImgLines.isEmpty())
        return;
    for (int i = 0; i < txtInImgLines.size(); ++i)
    {
        // Lines are 14 pixels apart from an inset of 4: the first starts at y + 4, the third at y
        // + 32.
        const juce::Rectangle<int> r (x + 4, y + 4 + 14 * i, std::max (width, 0), std::max (height, 0));
        const auto& line = txtInImgLines[i];
        g.setColour (juce::Colour (tile::overlayBlack));
        // Four black copies, each shifted by one pixel, form an outline that keeps the text
        // readable on bright pictures. The grey copy must come last or the black would cover it.
        for (auto offset : { juce::Point<int> (-1, 0), juce::Point<int> (1, 0), juce::Point<int> (0, -1), juce::Point<int> (0, 1) })
            g.drawText (line, r + offset, juce::Justification::topLeft, true);
        g.setColour (juce::Colour (tile::overlayLightGrey));
        g.drawText (line, r, juce::Justification::topLeft, true);
    }
}

void StreamVideo::drawDirectionArrows (juce::Graphics& g, juce::Rectangle<int> picture)
{
    try
    {
        auto* s = paintSourceOfSegment (0);
        if (s == nullptr || ! arrowPicture.isValid())
            return;
        const int camera = s->getCamera();
        const auto area = areaOf (picture.getX(), picture.getY(), picture.getWidth(), picture.getHeight());
        // One flag serves all the arrows, so they brighten together when mouseMove finds the
        // pointer over one of them.
        const float opacity = pointerOverArrow.load() ? 0.7f : 0.2f;
        for (int k = 0; k < 8; ++k)
        {
            float ax = 0.0f, ay = 0.0f, angle = 0.0f, size = 0.0f;
            if (! s->getHotspotTarget (k, camera, ax, ay, angle, size))
                continue;
            const auto square = tile::directionArrowSquare (ax, ay, size, area);
            if (! square)
                continue;
            const juce::Rectangle<int> drawn (square->x, square->y, square->w, square->h);
            // The source is told the square before any rotation, so the area it receives stays
            // upright whatever way the arrow points.
            s->updateHotspot (k, camera, ax, ay, drawn);
            // A NaN or infinite angle would spoil the whole transform; the arrow is then drawn
            // pointing straight up.
            if (! std::isfinite (angle))
                angle = 0.0f;
            g.setOpacity (opacity);
            // The order matters: turn about the middle in the picture's own pixels, then scale,
            // then move into place. Turning after the move would swing the arrow away from its
            // square. For a square 29 pixels wide the scale is 29 / 87, a third.
            const auto transform = juce::AffineTransform::rotation (juce::degreesToRadians (angle), (float) (arrowPicture.getWidth() / 2),
                                                                    (float) (arrowPicture.getHeight() / 2))
                                       .scaled ((float) square->w / (float) arrowPicture.getWidth(),
                                                (float) square->h / (float) arrowPicture.getHeight())
                                       .translated ((float) square->x, (float) square->y);
            if (! g.getClipBounds().isEmpty())
                g.drawImageTransformed (arrowPicture, transform, false);
            // Opacity belongs to the graphics context, so it is put back for whatever is drawn
            // after the arrow.
            g.setOpacity (1.0f);
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::drawDirectionArrows")
}
