/*
 * Draws the palette tile of a gauge kind and turns a drag of it into a description carrying the
 * mode number. The constructor takes a shared image from pictureFor, which draws only when the
 * image cache has none. paint shows the kind's short text if textFor gives one, and otherwise that
 * image scaled to the tile. The mouse handlers share one flag, cleared by a press and set by the
 * first sufficient movement, so a press starts at most one drag.
 */
#include "GaugePluginComponent.h"
#include "ToolbarContainer.h"

namespace
{
// The image cache is shared by the whole process, so the tiles' keys sit in a small range from
// this base: the default picture takes base + 0, mode 17 takes base + 18.
constexpr juce::int64 pictureHashBase = 0x6a75670000LL;

// Asks before calling findColour, because a look-and-feel without the id would assert in debug
// builds and return black instead of the fallback.
juce::Colour schemeColour(const juce::Component& c, int colourId, juce::Colour fallback)
{
    if (c.isColourSpecified(colourId) || c.getLookAndFeel().isColourSpecified(colourId))
        return c.findColour(colourId);
    return fallback;
}

// Works in a fixed 32 x 32 space: only the terms with s follow pictureSize, so another size means
// reworking the literal coordinates too. The caller passes -1 for kinds without a case, which
// reaches the default branch.
void drawPicture(juce::Graphics& g, int mode)
{
    const float s = (float) GaugePluginComponent::pictureSize;
    const auto ink = juce::Colour(0xff202020u), accent = juce::Colour(0xff1e64c8u), warm = juce::Colour(0xffd23c28u);
    switch (mode)
    {
        case 0:   // a dial with its needle
            g.setColour(ink);
            g.drawEllipse(3.0f, 3.0f, s - 6.0f, s - 6.0f, 2.0f);
            g.setColour(warm);
            g.drawLine(16.0f, 16.0f, 24.0f, 8.0f, 2.5f);
            g.fillEllipse(13.5f, 13.5f, 5.0f, 5.0f);
            break;
        case 1:   // a horizontal bar
            g.setColour(ink);
            g.drawRect(2.0f, 11.0f, s - 4.0f, 10.0f, 1.5f);
            g.setColour(accent);
            g.fillRect(4.0f, 13.0f, 16.0f, 6.0f);
            break;
        case 2:   // a vertical bar
            g.setColour(ink);
            g.drawRect(11.0f, 2.0f, 10.0f, s - 4.0f, 1.5f);
            g.setColour(accent);
            g.fillRect(13.0f, 12.0f, 6.0f, 18.0f);
            break;
        case 3:   // a curve over time
        {
            g.setColour(ink);
            g.drawLine(3.0f, 3.0f, 3.0f, 29.0f, 1.5f);
            g.drawLine(3.0f, 29.0f, 29.0f, 29.0f, 1.5f);
            juce::Path p;
            p.startNewSubPath(4.0f, 24.0f);
            p.cubicTo(10.0f, 4.0f, 16.0f, 30.0f, 28.0f, 8.0f);
            g.setColour(accent);
            g.strokePath(p, juce::PathStrokeType(2.0f));
            break;
        }
        case 4:   // scattered pairs, the newest in blue
            g.setColour(ink);
            g.drawLine(3.0f, 3.0f, 3.0f, 29.0f, 1.5f);
            g.drawLine(3.0f, 29.0f, 29.0f, 29.0f, 1.5f);
            g.setColour(juce::Colours::grey);
            for (auto [x, y] : { std::pair<float, float> { 8, 20 }, { 13, 14 }, { 18, 18 }, { 22, 9 } })
                g.fillRect(x, y, 4.0f, 4.0f);
            g.setColour(accent);
            g.fillRect(25.0f, 5.0f, 4.0f, 4.0f);
            break;
        case 6:   // a steering wheel
            g.setColour(ink);
            g.drawEllipse(3.0f, 3.0f, s - 6.0f, s - 6.0f, 3.0f);
            g.drawLine(4.0f, 16.0f, 28.0f, 16.0f, 3.0f);
            g.drawLine(16.0f, 16.0f, 16.0f, 28.0f, 3.0f);
            break;
        case 7:   // rings
            // Radii 4, 9 and 14; with its 2 pixel stroke the outermost ring reaches from 1 to 31
            // and so stays inside the picture.
            for (int i = 0; i < 3; ++i)
            {
                const float r = 4.0f + 5.0f * (float) i;
                g.setColour(i == 0 ? warm : juce::Colours::grey);
                g.drawEllipse(16.0f - r, 16.0f - r, 2.0f * r, 2.0f * r, 2.0f);
            }
            break;
        case 9:   // a number with up and down
            g.setColour(ink);
            g.drawRect(2.0f, 8.0f, 16.0f, 16.0f, 1.5f);
            g.setFont(juce::Font(15.0f, juce::Font::bold));
            g.drawText("+", 19, 2, 12, 14, juce::Justification::centred);
            g.drawText("-", 19, 17, 12, 14, juce::Justification::centred);
            break;
        case 10:   // a row of LEDs
            // The LEDs start at x = 2, 12 and 22; the middle one is grey to look unlit.
            for (int i = 0; i < 3; ++i)
            {
                g.setColour(i == 1 ? juce::Colours::lightgrey : accent);
                g.fillEllipse(2.0f + 10.0f * (float) i, 11.0f, 8.0f, 8.0f);
            }
            break;
        case 11:   // lines of text
            g.setColour(ink);
            g.drawRect(2.0f, 2.0f, s - 4.0f, s - 4.0f, 1.5f);
            for (int i = 0; i < 4; ++i)
                g.drawLine(6.0f, 8.0f + 5.0f * (float) i, (i % 2) != 0 ? 20.0f : 26.0f, 8.0f + 5.0f * (float) i, 1.5f);
            break;
        case 13:   // code
            g.setColour(ink);
            g.setFont(juce::Font(16.0f, juce::Font::bold));
            g.drawText("{ }", 0, 0, 32, 32, juce::Justification::centred);
            break;
        case 14:   // a route with the position
        {
            juce::Path p;
            p.startNewSubPath(4.0f, 26.0f);
            p.lineTo(10.0f, 10.0f);
            p.lineTo(20.0f, 18.0f);
            p.lineTo(28.0f, 5.0f);
            g.setColour(juce::Colours::grey);
            g.strokePath(p, juce::PathStrokeType(3.0f));
            g.setColour(accent);
            g.drawEllipse(17.0f, 15.0f, 6.0f, 6.0f, 2.0f);
            break;
        }
        case 17:   // a map with a marker
            g.setColour(juce::Colour(0xffcfe3c0u));
            g.fillRect(2.0f, 2.0f, s - 4.0f, s - 4.0f);
            g.setColour(juce::Colours::white);
            g.drawLine(2.0f, 20.0f, 30.0f, 12.0f, 3.0f);
            g.setColour(juce::Colour(0xff00c000u));
            g.fillEllipse(12.0f, 9.0f, 8.0f, 8.0f);
            break;
        default:   // every other kind: a plain gauge
            g.setColour(ink);
            g.drawRoundedRectangle(3.0f, 3.0f, s - 6.0f, s - 6.0f, 4.0f, 2.0f);
            g.setFont(juce::Font(14.0f, juce::Font::bold));
            g.drawText("G", 0, 0, 32, 32, juce::Justification::centred);
            break;
    }
}
} // namespace

GaugePluginComponent::GaugePluginComponent(int m, const juce::String& text) : mode(m), caption(text)
{
    // Images are reference-counted, so tiles of the same kind share pixels. Nothing may draw into
    // this image afterwards, or the change would show in the others.
    picture.setImage(pictureFor(mode));
}

GaugePluginComponent::~GaugePluginComponent() = default;

// This list must match the cases of drawPicture: a mode with a case but missing here gets the
// default picture, and one listed here without a case stores a second copy of the default under
// its own key.
bool GaugePluginComponent::hasOwnPicture(int m)
{
    switch (m)
    {
        case 0: case 1: case 2: case 3: case 4: case 6: case 7: case 9: case 10: case 11: case 13: case 14: case 17:
            return true;
        default:
            return false;
    }
}

juce::Image GaugePluginComponent::pictureFor(int m)
{
    // Kinds without their own picture collapse to -1, so modes 5 and 15 both use key base + 0 and
    // share one image.
    const int kind = hasOwnPicture(m) ? m : -1;
    const auto hash = pictureHashBase + kind + 1;
    // The cache may release an image that nothing else holds, so a miss can happen again later and
    // simply draws the picture anew.
    auto image = juce::ImageCache::getFromHashCode(hash);
    if (image.isValid())
        return image;
    // Cleared to transparent, since most of the pictures leave gaps through which the tile's
    // background shows.
    image = juce::Image(juce::Image::ARGB, pictureSize, pictureSize, true);
    {
        // The block ends the graphics context before the image is cached, so that no drawing is
        // still pending in it.
        juce::Graphics g(image);
        drawPicture(g, kind);
    }
    juce::ImageCache::addImageToCache(image, hash);
    return image;
}

// An empty result sends paint to the picture. Mode 15 has neither text nor a picture of its own
// and therefore shows the default "G".
juce::String GaugePluginComponent::textFor(int m)
{
    switch (m)
    {
        case 5: return "ACT";
        case 8: return "TFT";
        case 12: return "VB";
        case 16: return "N/A";
        default: return {};
    }
}

juce::var GaugePluginComponent::getDragDescription() const
{
    auto* description = new juce::DynamicObject();
    description->setProperty("type", "GaugePlugin");
    description->setProperty("origin", "GaugePluginComponent");
    description->setProperty("mode", mode);
    // The var takes a counted reference to the new object and thereby owns it; no delete is
    // needed.
    return juce::var(description);
}

void GaugePluginComponent::paint(juce::Graphics& g)
{
    g.fillAll(schemeColour(*this, backgroundColourId, juce::Colour(0xffd8d8d8u)));
    g.setColour(schemeColour(*this, textColourId, juce::Colours::black));
    if (const auto text = textFor(mode); text.isNotEmpty())
    {
        g.drawFittedText(text, getLocalBounds(), juce::Justification::centred, 1);
        return;
    }
    // The picture is stretched to the tile's full width and height, so only a square tile keeps
    // its proportions. It is drawn with the opacity of the colour set above.
    g.drawImage(picture.getImage(), 0, 0, getWidth(), getHeight(), 0, 0, pictureSize, pictureSize);
}

void GaugePluginComponent::mouseDown(const juce::MouseEvent&)
{
    // Cleared here and not on release, so hasStartedDrag still answers for the last press after
    // the button is up.
    dragging = false;
}

void GaugePluginComponent::mouseDrag(const juce::MouseEvent& e)
{
    // A movement of 4 pixels is ignored, one of 5 starts the drag; later movements of the same
    // press stop at the flag.
    if (! isEnabled() || dragging || e.getDistanceFromDragStart() < dragThreshold)
        return;
    if (e.mods.isRightButtonDown())
        return;
    // Set before the container is looked up: without a container the press counts as used and
    // later movements don't search again.
    dragging = true;
    const auto description = getDragDescription();
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (container == nullptr)
        return;
    auto snapshot = createComponentSnapshot(getLocalBounds());
    snapshot.multiplyAllAlphas(0.6f);
    // The offset places the image relative to the pointer: grabbed at (12, 20), its corner lies at
    // (-12, -20), so the tile stays under the pointer where it was taken.
    const juce::Point<int> offset = -e.getPosition();
    // The true lets the drag go on into other windows of the application; passing the source ties
    // it to the mouse or finger that began it.
    container->startDragging(description, this, juce::ScaledImage(snapshot), true, &offset, &e.source);
}

std::unique_ptr<juce::Component> GaugePluginComponent::makeTile(int mode, const juce::String& caption)
{
    return std::make_unique<GaugePluginComponent>(mode, caption);
}

void registerGaugePaletteTiles()
{
    // makeTile is static, so its plain address can serve as the maker.
    gaugetiles::setMaker(&GaugePluginComponent::makeTile);
}
