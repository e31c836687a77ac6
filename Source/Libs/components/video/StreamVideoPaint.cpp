// Painting of the video view, on the render thread once per rendered frame: pictures fitted
// into their segments, fallback pictures, grid lines, the active segment, state icons and labels.
// Everything here runs under stateLock, so the segment table and sources stay as they are.
#include "StreamVideo.h"
#include <Utilities.h>
#include "CrashLog.h"
#include "SysVarStoreVer2.h"
#include <cmath>

namespace
{
const juce::Colour lightGrey { 0xffd3d3d3 }, activeBlue { 0xff0000ff }, outlineBlack { 0xff000000 };

// Zero, false and an empty string count as values; only void and undefined do not.
bool hasValue (const juce::var& v) { return ! v.isVoid() && ! v.isUndefined(); }

juce::Rectangle<int> toRectangle (tile::Rect r) { return { r.x, r.y, r.w, r.h }; }

// Reads a flag that may arrive as text, number or boolean. Text is true when its leading number is
// not zero or when it spells "true" in any case, so " TRUE " is true. Objects and arrays are
// false, whatever they hold.
bool boolOf (const juce::var& v)
{
    if (v.isString())
        return leadingInt (v.toString()) != 0 || v.toString().trim().equalsIgnoreCase ("true");
    if (v.isObject() || v.isArray())
        return false;
    return tile::toDouble (v) != 0.0;
}
}

// The source already assigned to the segment wins; otherwise it is looked up by the segment's
// entry. The result may be null, and an index out of range gives null too, so callers must test it
// before use.
VideoObject* StreamVideo::paintSourceOfSegment (int segment) const
{
    if (segment < 0 || segment >= tile::maxSegments)
        return nullptr;
    if (auto* s = segmentSources[(size_t) segment])
        return s;
    return findVideoObjectLocked (entries[(size_t) segment], false);
}

// Collects from the segment's entry what tile::usesDigitalZoom decides on. Painting and pointer
// input both build it here, so they judge the same flags. The index is not checked: the caller
// must pass one within the segment table.
tile::SegmentControl StreamVideo::segmentControl (int segment) const
{
    const auto& entry = entries[(size_t) segment];
    tile::SegmentControl c;
    c.hasEntry = hasValue (entry);
    c.telemetry = boolOf (entry["telemetry"]);
    c.coaxOsd = boolOf (entry["coax_osd"]);
    c.remoteFocus = boolOf (entry["remote_focus"]);
    return c;
}

void StreamVideo::paint (juce::Graphics& g)
{
    // Held for the whole paint. It is a plain std::mutex, so nothing called from here may lock it
    // again on this thread.
    const std::lock_guard<std::mutex> guard (stateLock);
    try
    {
        const int mode = layoutMode.load(), active = activeSegment.load();
        // In a grid the active segment's camera supplies the embedded data, the text in image and
        // the statistics. With no active segment, or in the single picture, segment 0 does.
        auto* reference = paintSourceOfSegment (mode != 0 && active >= 0 ? active : 0);
        if (reference != nullptr)
        {
            const auto suffix = camAppend.getText();
            reference->processEmbeddedData (tileVariables.get(), reference->getCamera(), suffix);
            processTextInImage (reference->getEmbeddedData (reference->getCamera()));
        }
        else
        {
            // Without a camera the empty text clears the lines left by the previous one, and the
            // change is passed on as for any other text.
            processTextInImage ({});
        }

        bool anySource = false;
        // Sources being retired do not count: when only those are left, the fallback pictures are
        // shown and paintDisplay is not called.
        for (const auto& slot : sources)
            anySource = anySource || ! slot->retiring;
        // The -1 asks for the whole view, which in a grid means every cell and not just the one
        // that failed.
        if (! anySource || ! paintDisplay (g))
            displayImage (g, -1);
        // Must come before drawOutlines: labels drawn there are stamped with the new count, and
        // forgetUnusedLabels then drops those with an older one. Counted after the labels, every
        // label would look unused and be rendered again in each frame.
        ++paintCount;
        drawOutlines (g);
        forgetUnusedLabels();
        updatePbmStats (reference);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::paint")
}

// Gathers what the texture drawer needs, fits the picture into the area and hands both over. It
// returns false only for a picture without size, and then leaves the picture argument untouched.
// An area too small to show anything, or no drawer set, still counts as success.
bool StreamVideo::drawSegmentPicture (juce::Graphics& g, VideoObject& s, int camera, int view, tile::Rect area,
                                      juce::Rectangle<int>& picture)
{
    // A fisheye camera can have the dewarping switched off for one view. That view is then handled
    // as a flat picture in everything below.
    const bool fisheye = s.getFisheyeMode (camera) != 0 && ! s.getFishIsDisabled (camera, view);
    float zoom = 1.0f, panX = 0.0f, panY = 0.0f;
    // Zoom stays at 1 and the pans at 0 unless all these conditions hold. A fisheye view is left
    // out because its zoom and pans travel in fields of their own, filled in further down.
    if (tile::usesDigitalZoom (livePlayback.load(), segmentControl (view), osdMode.load(), manualFocusMode.load()) && ! fisheye
        && s.isNotStreaming())
    {
        zoom = s.getDigitalZoom (camera, view);
        panX = s.getDigitalPanX (camera, view);
        panY = s.getDigitalPanY (camera, view);
    }
    VideoTextureInfo info;
    info.yuvMode = s.getTextureMode (camera);
    info.textureId = (std::uint32_t) s.getTextureID (camera);
    info.width = s.getWidth (camera);
    info.height = s.getHeight (camera);
    info.imgHeight = s.getfullHeight (camera);
    info.fullWidthProportion = s.getfullWidthProportion (camera);
    info.fullHeightProportion = s.getfullHeightProportion (camera);
    info.digitalZoom = zoom;
    info.digitalPanX = panX;
    info.digitalPanY = panY;
    info.fisheye = fisheye;
    int shownW = 0, shownH = 0;
    // Asked for packed textures only. When the source has no shown size to report, the two fields
    // keep their defaults.
    if (info.yuvMode == videotexturemode::packed && s.getShownPictureSize (camera, shownW, shownH))
    {
        info.shownWidth = shownW;
        info.shownHeight = shownH;
    }
    // Turned down before the aspect is worked out from these sizes. The false goes up through
    // paintDisplay and makes paint draw the fallback pictures.
    if (info.width <= 0 || info.height <= 0)
        return false;
    if (fisheye)
    {
        // The lens geometry belongs to the camera, but zoom and pans are kept for each view, so
        // one fisheye camera can look in different directions in two segments.
        info.mapWidth = s.getFishMapWidth (camera);
        info.mapHeight = s.getFishMapHeight (camera);
        info.lensCentreX = s.getFishMapCenterX (camera);
        info.lensCentreY = s.getFishMapCenterY (camera);
        info.lensRatio = s.getFishMapRadius (camera);
        info.fisheyeZoom = s.getFishZoom (camera, view);
        info.panH = s.getFishPanH (camera, view);
        info.panV = s.getFishPanV (camera, view);
        // The source counts its modes from 1 because 0 means no fisheye, whereas the drawer counts
        // from 0: mode 1 is passed as 0.
        info.fisheyeMode = s.getFisheyeMode (camera) - 1;
    }
    tile::PictureShape shape;
    shape.width = info.width;
    shape.height = info.height;
    shape.widthAspect = s.getWidthAspect (camera);
    shape.heightAspect = s.getHeightAspect (camera);
    shape.fisheye = fisheye;
    // Both map sizes are still at their defaults unless the fisheye branch above has filled them.
    shape.mapWidth = info.mapWidth;
    shape.mapHeight = info.mapHeight;
    picture = toRectangle (tile::fitPicture (area, tile::pictureAspect (shape)));
    if (! picture.isEmpty())
    {
        // The source is told the size in physical pixels, rounded up: a picture of 640 x 360 at a
        // scale of 1.5 is reported as 960 x 540. The last argument marks a zoomed or fisheye view,
        // where the size on screen alone does not tell how much detail of the camera's picture is
        // needed.
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        s.noteShownArea (camera, (int) std::ceil ((float) picture.getWidth() * scale), (int) std::ceil ((float) picture.getHeight() * scale),
                         zoom > 1.0f || fisheye);
    }
    if (! picture.isEmpty() && textureDrawer)
        textureDrawer (g, info, picture);
    return true;
}

// Draws the single picture or all the cells of a grid. The result tells paint whether to fall back
// to displayImage for the whole view: false when nothing was drawn or when a picture turned out to
// have no size.
bool StreamVideo::paintDisplay (juce::Graphics& g)
{
    // Declared outside the try block so that the cells drawn before an exception still count in
    // the result.
    bool drawn = false;
    try
    {
        const int mode = layoutMode.load();
        if (mode == 0)
        {
            auto* s = paintSourceOfSegment (0);
            const int camera = tile::toInt (entries[0]["alias_camera_num"]);
            // Read before the source is tested, because drawOutlines publishes the limits even
            // when there is no picture.
            readThermopileLimits();
            if (s == nullptr || s->getTextureID (camera) == 0)
                return false;
            s->setThermopileLimits (thermopileLow.load(), thermopileHigh.load());
            juce::Rectangle<int> picture;
            if (! drawSegmentPicture (g, *s, camera, 0, { 0, 0, getWidth(), getHeight() }, picture))
                return false;
            // Overlay positions refer to the flat picture, so a camera with a fisheye mode gets
            // none, even in a view where dewarping is off. The direction arrows below are not
            // bound by this test.
            if (s->getFisheyeMode (camera) == 0 && ! s->isConnectionFailed())
                drawOverlays (g, picture);
            if (displayCameraDirectionArrows.load())
                drawDirectionArrows (g, picture);
            return true;
        }

        const int count = tile::segmentCount (mode);
        for (int i = 0; i < count; ++i)
        {
            auto* s = paintSourceOfSegment (i);
            const int camera = tile::toInt (entries[(size_t) i]["alias_camera_num"]);
            if (s == nullptr || s->getTextureID (camera) == 0)
            {
                // A cell without a picture gets its fallback here and the loop goes on, but it
                // does not count as drawn. If no cell has a picture, paint goes over the whole
                // grid with displayImage once more.
                displayImage (g, i);
                continue;
            }
            juce::Rectangle<int> picture;
            if (! drawSegmentPicture (g, *s, camera, i, tile::segmentCell (mode, getWidth(), getHeight(), i), picture))
                return false;
            drawn = true;
            if (! s->isConnectionFailed())
                drawSegmentVsd (g, picture, i);
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::paintDisplay")
    return drawn;
}

void StreamVideo::displayImage (juce::Graphics& g, int segment)
{
    try
    {
        // This picture is the last resort and also gives the shape for the other two, so without
        // it nothing is drawn at all.
        if (! idlePicture.isValid())
            return;
        const double aspect = tile::pictureAspect ({ idlePicture.getWidth(), idlePicture.getHeight() });
        const int mode = layoutMode.load();
        auto drawInto = [&] (tile::Rect area, int flagOf) {
            const auto r = tile::fitPicture (area, aspect);
            const bool empty = emptySegments[(size_t) flagOf];
            // For an empty segment a refused certificate comes before a timeout, and each picture
            // is used only if it is valid. A refused segment without a valid certificate picture
            // therefore shows the timeout picture, or failing that the idle one. All three are
            // stretched into the rectangle fitted for the idle picture, so one of another shape
            // would be distorted.
            const auto& picture = empty && certificateRefusedSegments[(size_t) flagOf] && certificatePicture.isValid() ? certificatePicture
                                  : empty && timedOutPicture.isValid()                                            ? timedOutPicture
                                                                                                                  : idlePicture;
            if (! r.isEmpty())
                g.drawImageWithin (picture, r.x, r.y, r.w, r.h, juce::RectanglePlacement::stretchToFit);
        };
        // A negative segment fills the single picture or every cell. A segment past the end of the
        // current layout draws nothing.
        if (segment < 0 && mode == 0)
            drawInto ({ 0, 0, getWidth(), getHeight() }, 0);
        else if (segment < 0)
            for (int i = 0; i < tile::segmentCount (mode); ++i)
                drawInto (tile::segmentCell (mode, getWidth(), getHeight(), i), i);
        else if (segment < tile::segmentCount (mode))
            drawInto (tile::segmentCell (mode, getWidth(), getHeight(), segment), segment);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::displayImage")
}

// A label is drawn as black text one pixel left, right, above and below, then light grey on
// top. Drawn glyph by glyph five times over, labels cost the render thread more than the
// pictures; each label is therefore drawn once into a picture of its own size, kept while it is
// shown, and drawn as one image.
void StreamVideo::drawOutlinedText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                                    juce::Justification justification)
{
    // Images are drawn with the context's current opacity, so setting an opaque colour also makes
    // sure that the cached label is not drawn faded.
    g.setColour (lightGrey);
    if (text.isEmpty() || width <= 0 || height <= 0)
        return;
    const auto font = g.getCurrentFont();
    // The label is only as large as its text, rounded up with one pixel to spare, and never larger
    // than the space given. A text 61.2 wide takes 63 pixels; one that does not fit is shortened
    // with an ellipsis.
    const int textW = juce::jmin (width, (int) std::ceil (font.getStringWidthFloat (text)) + 1);
    const int textH = juce::jmin (height, (int) std::ceil (font.getHeight()) + 1);
    const auto placed = justification.appliedToRectangle (juce::Rectangle<int> (textW, textH), { x, y, width, height });
    // The key names everything that changes the label's pixels, but not its position, so a label
    // that moves or appears in several cells is rendered once. A text that changes, such as the
    // time, gets a new key.
    const auto key = text + "|" + font.toString() + "|" + juce::String (textW) + "x" + juce::String (textH) + "|"
                   + juce::String (justification.getFlags());

    // A missing key creates an entry with an invalid image, and that is what the next test looks
    // for.
    auto& label = labelCache[key];
    if (! label.image.isValid())
    {
        // Two pixels wider and higher than the text, to leave room for the outline. The text sits
        // at 1, 1 and its four black copies one pixel around it.
        label.image = juce::Image (juce::Image::ARGB, textW + 2, textH + 2, true);
        juce::Graphics lg (label.image);
        lg.setFont (font);
        lg.setColour (outlineBlack);
        lg.drawText (text, 0, 1, textW, textH, justification, true);
        lg.drawText (text, 2, 1, textW, textH, justification, true);
        lg.drawText (text, 1, 0, textW, textH, justification, true);
        lg.drawText (text, 1, 2, textW, textH, justification, true);
        lg.setColour (lightGrey);
        lg.drawText (text, 1, 1, textW, textH, justification, true);
    }
    label.lastPaint = paintCount;
    // Moved back by the one pixel of margin: a text 60 wide, centred in 200 pixels from x = 4,
    // belongs at 74, so the image goes to 73.
    g.drawImageAt (label.image, placed.getX() - 1, placed.getY() - 1);
}

// erase returns the next iterator, so the loop never steps from an erased entry. A label missing
// from a single paint is dropped and rendered afresh when it comes back.
void StreamVideo::forgetUnusedLabels()
{
    for (auto it = labelCache.begin(); it != labelCache.end();)
        it = it->second.lastPaint != paintCount ? labelCache.erase (it) : std::next (it);
}

// Draws what lies over the pictures and, on the way, collects the connection states and the frame
// rate for notePaintedStatus. The modes and flags are read once at the start, so every segment is
// judged by the same values.
void StreamVideo::drawOutlines (juce::Graphics& g)
{
    try
    {
        g.setColour (lightGrey);
        g.setFont (g.getCurrentFont().boldened());
        const int w = getWidth(), h = getHeight();
        const int mode = layoutMode.load(), active = activeSegment.load();
        const bool live = livePlayback.load(), osd = osdMode.load(), focus = manualFocusMode.load();
        const bool labels = displayTimedateOverlays.load();
        juce::String signature;
        int pps = 0;

        // The first match wins. Kind 1 always shows the PTZ icon; kinds 2 and 3 show theirs only
        // in manual focus and OSD mode and otherwise fall through to the zoom icon. That one needs
        // a zoom above 1, a texture to show and digital zoom in force. Null means no icon.
        auto chooseIcon = [&] (VideoObject& s, int camera, int view, bool zoomTestAsked) -> const juce::Image* {
            const int kind = s.getConnectionKind();
            const bool zoomed = s.getDigitalZoom (camera, view) > 1.0f && s.getTextureID (camera) != 0;
            const bool zoomAllowed = ! zoomTestAsked || tile::usesDigitalZoom (live, segmentControl (view), osd, focus);
            if (kind == 1)
                return &ptzIcon;
            if (kind == 2 && focus)
                return &focusIcon;
            if (kind == 3 && osd)
                return &osdIcon;
            return zoomAllowed && zoomed ? &zoomIcon : nullptr;
        };
        auto drawIcon = [&] (const juce::Image* icon, int x, int y, float opacity) {
            if (icon == nullptr || ! icon->isValid())
                return;
            g.setOpacity (opacity);
            g.drawImageWithin (*icon, x, y, 30, 30, juce::RectanglePlacement::centred);
            g.setOpacity (1.0f);
        };
        // All labels share one box and are kept apart by justification alone: notice or play mode
        // at the top left, title or connection state at the top centre, time at the bottom centre.
        auto drawLabels = [&] (VideoObject& s, int segment, int camera, int x, int y, int tw, int th, bool withMode) {
            if (! labels)
                return;
            // A notice takes the place of the mode, whatever the layout.
            if (const auto& notice = segmentNotices[(size_t) segment]; notice.isNotEmpty())
                drawOutlinedText (g, notice, x, y, tw, th, juce::Justification::topLeft);
            else if (withMode)
            {
                const auto playMode = s.getPlayMode();
                if (playMode.isNotEmpty())
                    drawOutlinedText (g, playMode, x, y, tw, th, juce::Justification::topLeft);
            }
            const auto title = s.getTitle (camera);
            const auto stateText = s.getConnectionStateText();
            // The state text takes the title's place when the connection has failed or the camera
            // has no title.
            if (title.isNotEmpty() && ! s.isConnectionFailed())
                drawOutlinedText (g, title, x, y, tw, th, juce::Justification::centredTop);
            else if (stateText.isNotEmpty())
                drawOutlinedText (g, stateText, x, y, tw, th, juce::Justification::centredTop);
            const auto time = s.getTime (camera);
            if (time.isNotEmpty())
                drawOutlinedText (g, time, x, y, tw, th, juce::Justification::centredBottom);
        };

        if (mode == 0)
        {
            // The labels keep 4 pixels clear on every side. In a view 800 wide tw is 792, so the
            // icon of 30 pixels runs from 752 to 782.
            const int tw = juce::jmax (w - 8, 0), th = juce::jmax (h - 8, 0);
            auto* s = paintSourceOfSegment (0);
            const int camera = tile::toInt (entries[0]["alias_camera_num"]);
            int fisheyeMode = 0;
            if (s != nullptr)
            {
                fisheyeMode = s->getFisheyeMode (camera);
                pps = s->getFramesPerSecond (camera);
                signature << s->getConnectionStateText();
                const int kind = s->getConnectionKind();
                if (kind != 0 && live)
                {
                    drawIcon (chooseIcon (*s, camera, 0, true), tw - 40, 10, 0.7f);
                }
                else if (tile::usesDigitalZoom (live, segmentControl (0), osd, focus) && s->getDigitalZoom (camera, 0) > 1.0f
                         && s->getTextureID (camera) != 0)
                {
                    drawIcon (&zoomIcon, tw - 40, 10, 0.7f);
                }
                drawLabels (*s, 0, camera, 4, 4, tw, th, true);
            }
            const int dw = dragW.load(), dh = dragH.load();
            // The drag rectangle is set by the mouse handlers and is back at zero when no drag is
            // going on.
            if (fisheyeMode == 0 && dw != 0 && dh != 0)
            {
                g.setColour (lightGrey);
                g.drawRect ((float) dragX.load(), (float) dragY.load(), (float) dw, (float) dh, 1.0f);
            }
        }
        else
        {
            const auto& l = tile::layoutInfo (mode);
            const auto lines = tile::gridLines (mode, w, h);
            g.setColour (lightGrey);
            for (int k = 0; k < lines.numXs; ++k)
                g.drawLine (lines.xs[(size_t) k], 0.0f, lines.xs[(size_t) k], (float) h, 0.5f);
            for (int k = 0; k < lines.numYs; ++k)
                g.drawLine (0.0f, lines.ys[(size_t) k], (float) w, lines.ys[(size_t) k], 0.5f);

            for (int i = 0; i < l.segments; ++i)
            {
                const auto cell = tile::segmentCell (mode, w, h, i);
                if (i == active)
                {
                    // Moves the frame's top edge down by one pixel. In a cell of height 0 the
                    // shift is 0 too, so the frame's height cannot become negative.
                    const int m = juce::jmin (cell.h, 1);
                    g.setColour (activeBlue);
                    g.drawRoundedRectangle ((float) cell.x, (float) (cell.y + m), (float) cell.w, (float) (cell.h - m), 4.0f, 2.0f);
                    g.setColour (lightGrey);
                }
                auto* s = paintSourceOfSegment (i);
                if (s == nullptr)
                {
                    // The placeholder keeps the segment's place in the signature, so a camera that
                    // disappears changes the text and is reported.
                    signature << "|-";
                    continue;
                }
                const int camera = tile::toInt (entries[(size_t) i]["alias_camera_num"]);
                signature << "|" << s->getConnectionStateText();
                // Without an active segment the rates add up: 25, 12 and 10 give 47. With the
                // second segment active only its 12 counts, and an active segment without a source
                // leaves 0.
                if (active < 0)
                    pps += s->getFramesPerSecond (camera);
                else if (i == active)
                    pps = s->getFramesPerSecond (camera);

                const int ix = cell.x + cell.w - 40, iy = cell.y + 10;
                const auto& entry = entries[(size_t) i];
                // For these sources the entry's flags decide, not the connection kind: the icon
                // appears for telemetry alone, without remote focus or coax OSD.
                if (s->isMultiChannel())
                {
                    if (boolOf (entry["telemetry"]) && ! boolOf (entry["remote_focus"]) && ! boolOf (entry["coax_osd"]))
                        drawIcon (&ptzIcon, ix, iy, 1.0f);
                }
                else if (s->getConnectionKind() != 0)
                {
                    drawIcon (chooseIcon (*s, camera, i, true), ix, iy, 0.7f);
                }
                else if (s->getDigitalZoom (camera, i) > 1.0f && s->getTextureID (camera) != 0)
                {
                    drawIcon (&zoomIcon, ix, iy, 0.7f);
                }
                drawLabels (*s, i, camera, cell.x + 4, cell.y + 4, juce::jmax (cell.w - 8, 0), juce::jmax (cell.h - 8, 0), mode == 1);
            }
        }

        // The limits the painting took from the tile's variables are published too.
        signature << "|" << thermopileLow.load() << "," << thermopileHigh.load();
        // With no active segment the channel comes from segment 0.
        const auto channel = entries[(size_t) juce::jmax (active, 0)]["alias_camera_num"];
        notePaintedStatus (signature, channel, pps);
    }
    BT_CATCH_AND_REPORT ("StreamVideo::drawOutlines")
}

// The status text and the "Channel" and "PPS" variables are written on the message thread,
// and only when what painting saw has changed.
void StreamVideo::notePaintedStatus (const juce::String& signature, const juce::var& channel, int pps)
{
    bool wake = false;
    if (signature != paintedStatus)
    {
        paintedStatus = signature;
        statusChanged = true;
        wake = true;
    }
    // The type is compared as well, so a channel that changes from the number 1 to the text "1"
    // counts as a change.
    if (! channel.equalsWithSameType (paintedChannel) || pps != paintedPps)
    {
        paintedChannel = channel;
        paintedPps = pps;
        channelChanged = true;
        wake = true;
    }
    // Triggers that come before the message thread gets round to it merge into one update. That is
    // why the two flags record what has to be written.
    if (wake)
        pending.triggerAsyncUpdate();
}

// Hands the source the value of the global variable named after the view. Without a source, a view
// name or such a variable, nothing is asked of it.
void StreamVideo::updatePbmStats (VideoObject* reference)
{
    auto* global = SysVarStoreVer2::getGlobalStore();
    if (global == nullptr || reference == nullptr || viewName.isEmpty())
        return;
    if (! global->getVariableNames().contains (viewName))
        return;
    reference->getPbmStats (global->getVariableValue (viewName).toString());
}
