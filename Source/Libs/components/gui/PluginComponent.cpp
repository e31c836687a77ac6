/*
 * Draws a 40 by 40 palette tile, turns a drag of it into a description handed to the surrounding
 * drag container, and reports a press without movement to its listeners. The kind number, fixed at
 * construction, selects the picture, the drag description and, for two kinds, a label over the
 * picture. A press runs through mouseDown, mouseDrag and mouseUp, which share the dragging flag so
 * that one press gives a drag or a click but not both.
 */
#include "PluginComponent.h"

namespace
{
// The position in the table is the kind number, so an entry inserted in the middle renumbers the
// later kinds and puts the header's enum and the switches below out of step.
struct KindEntry
{
    const char* type;
    int mode;   // -1: the description has none
};

// The drag description of each kind, by index.
constexpr KindEntry kindTable[] = {
    { "DisplayPlugin", 0 },     { "DisplayPlugin", 1 },       { "DisplayPlugin", 2 },       { "DisplayPlugin", 3 },
    { "DisplayPlugin", 4 },     { "DisplayPlugin", 5 },       { "VcrPlugin", 0 },           { "MediaPlugin", -1 },
    { "CMapPlugin", -1 },       { "PapPlugin", -1 },          { "PapArcPlugin", -1 },       { "VServPlugin", -1 },
    { "SitePlugin", -1 },       { "ToolbarPlugin", -1 },      { "EventsPanelPlugin", -1 },  { "PlaylistPanelPlugin", -1 },
    { "ResolutionPlugin", -1 }, { "PlaybackPlugin", -1 },     { "GotoPlugin", -1 },         { "EventSearchPlugin", -1 },
    { "PlaylistSavePlugin", -1 }, { "PresetsPlugin", -1 },    { "PtzPlugin", -1 },          { "AuxPlugin", -1 },
    { "AudioPlugin", -1 },      { "RemotePlugin", -1 },       { "MonitorPlugin", -1 },      { "DecoderPlugin", -1 },
    { "FilterPlugin", -1 },
};

// Which picture a kind shows: several kinds share one.
int iconIndexOf(int kind)
{
    // Kinds without a picture of their own fall back to 0, the plain frame: 6 and 11 do, and so
    // does a number outside the table. Kinds 19 and 28 borrow picture 14, and 20 borrows 15.
    switch (kind)
    {
        case 1: case 2: case 3: case 4: case 5: case 8: case 12: case 13: case 16: case 17: case 18: case 21: case 22: case 23: case 24:
            return kind;
        case 14: case 19: case 28:
            return 14;
        case 15: case 20:
            return 15;
        default:
            return 0;
    }
}

// The grid of a view mode: columns and rows of its picture.
juce::Point<int> gridOf(int kind)
{
    switch (kind)
    {
        case 1: return { 2, 2 };
        case 2: return { 3, 2 };
        case 3: return { 3, 3 };
        case 4: return { 4, 3 };
        case 5: return { 4, 4 };
        default: return { 1, 1 };
    }
}

// Used for indexes above 5. A new index returned by iconIndexOf needs a case here too, otherwise
// its tile shows only the bare rounded plate.
const char* glyphOf(int iconIndex)
{
    switch (iconIndex)
    {
        case 8: return "MAP";
        case 12: return "SITE";
        case 13: return "TB";
        case 14: return "EV";
        case 15: return "PL";
        case 16: return "RES";
        case 17: return "PB";
        case 18: return "GO";
        case 21: return "PRE";
        case 22: return "PTZ";
        case 23: return "AUX";
        case 24: return "AUD";
        default: return "";
    }
}

juce::Image drawIcon(int iconIndex)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    const auto area = juce::Rectangle<float>(3.0f, 3.0f, 34.0f, 34.0f);
    g.setColour(juce::Colour(0xff2f4f6f));
    g.fillRoundedRectangle(area, 4.0f);
    g.setColour(juce::Colour(0xffd3d3d3));
    g.drawRoundedRectangle(area, 4.0f, 1.0f);
    if (iconIndex <= 5)
    {
        const auto grid = gridOf(iconIndex);
        const auto inner = area.reduced(5.0f);
        // Counting starts at 1 because the rectangle drawn last closes the outer edges. The inner
        // square runs from 8 to 32, so the 3 by 3 grid gets lines at 16 and 24 each way, and a 1
        // by 1 grid gets none.
        for (int c = 1; c < grid.x; ++c)
            g.drawVerticalLine((int) (inner.getX() + inner.getWidth() * (float) c / (float) grid.x), inner.getY(), inner.getBottom());
        for (int r = 1; r < grid.y; ++r)
            g.drawHorizontalLine((int) (inner.getY() + inner.getHeight() * (float) r / (float) grid.y), inner.getX(), inner.getRight());
        g.drawRect(inner, 1.0f);
    }
    else
    {
        g.setFont(juce::Font(11.0f, juce::Font::bold));
        g.drawText(glyphOf(iconIndex), area.toNearestInt(), juce::Justification::centred, false);
    }
    return image;
}
} // namespace

juce::Image GenericPluginComponent::iconFor(int kind)
{
    const int index = iconIndexOf(kind);
    // The key is built from the picture index, not the kind, so kinds 14, 19 and 28 share one
    // cached image. The cache may drop an image that is no longer in use; it is then drawn again.
    const juce::int64 hash = 0x7e511c0000LL + index;
    auto image = juce::ImageCache::getFromHashCode(hash);
    if (! image.isValid())
    {
        image = drawIcon(index);
        juce::ImageCache::addImageToCache(image, hash);
    }
    return image;
}

GenericPluginComponent::GenericPluginComponent(int kindIndex, const juce::String& tooltipCaption)
    : kind(kindIndex), caption(tooltipCaption)
{
    icon = iconFor(kind);
    // These two kinds are shown faded and cannot be dragged, since mouseDrag checks isEnabled.
    if (kind == virtualServerKind || kind == remoteKind)
    {
        opacity = 0.2f;
        setEnabled(false);
    }
    setSize(40, 40);
}

GenericPluginComponent::~GenericPluginComponent() = default;

void GenericPluginComponent::addListener(Listener* l)
{
    jassert(l != nullptr);
    listeners.add(l);
}

juce::var GenericPluginComponent::dragDescriptionOf(int kind)
{
    // Reference counted: the returned var keeps it alive.
    auto* o = new juce::DynamicObject();
    if (juce::isPositiveAndBelow(kind, (int) std::size(kindTable)))
    {
        o->setProperty("type", kindTable[kind].type);
        o->setProperty("origin", "GenericPluginComponent");
        if (kindTable[kind].mode >= 0)
            o->setProperty("mode", kindTable[kind].mode);
    }
    else
    {
        // A number outside the table still gives a description: 40 becomes a DisplayPlugin with
        // mode 40.
        o->setProperty("type", "DisplayPlugin");
        o->setProperty("origin", "GenericPluginComponent");
        o->setProperty("mode", kind);
    }
    return juce::var(o);
}

juce::var GenericPluginComponent::getDragDescription() const
{
    return dragDescriptionOf(kind);
}

void GenericPluginComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(backgroundColourId));
    g.setColour(findColour(foregroundColourId));
    // Has to follow setColour, which brings its own alpha; drawImage takes the opacity set here.
    g.setOpacity(opacity);
    g.drawImage(icon, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    // Both kinds fall back to picture 0, so the text is what tells them apart.
    if (kind == monitorKind || kind == decoderKind)
    {
        g.setOpacity(1.0f);
        g.setColour(juce::Colours::black);
        g.setFont(10.0f);
        g.drawText(kind == monitorKind ? "Mon" : "Dec", juce::Rectangle<int>(1, 0, getWidth(), getHeight()), juce::Justification::centred, false);
    }
}

void GenericPluginComponent::mouseDown(const juce::MouseEvent&)
{
    // The flag outlives the release: hasStartedDrag answers for the last press until the next one
    // begins.
    dragging = false;
}

void GenericPluginComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (! isEnabled() || dragging || ! e.mouseWasDraggedSinceMouseDown() || e.getDistanceFromDragStart() < dragDistance)
        return;
    if (e.mods.isRightButtonDown())
        return;
    // Set before the container is looked up, so a press that finds none is not tried again on the
    // next move, and mouseUp does not take it for a click.
    dragging = true;
    const auto description = getDragDescription();
    if (description.isVoid() || (description.isString() && description.toString().isEmpty()))
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (container == nullptr)
    {
        jassertfalse;
        return;
    }
    // multiplyAllAlphas needs an image with an alpha channel.
    auto image = createComponentSnapshot(getLocalBounds(), true, 1.0f).convertedToFormat(juce::Image::ARGB);
    image.multiplyAllAlphas(0.6f);
    // Keeps the grabbed point under the pointer: with the mouse at (10, 12) in the tile, the
    // image's top left corner lies at (-10, -12) from it.
    const auto offset = -e.getPosition();
    container->startDragging(description, this, juce::ScaledImage(image), true, &offset, &e.source);
}

void GenericPluginComponent::mouseUp(const juce::MouseEvent& e)
{
    // The framework counts a press held for 300 ms as a drag even when the pointer stayed put:
    // only the distance tells a drag from a click.
    if (dragging || e.getDistanceFromDragStart() >= dragDistance)
        return;
    listeners.call([&](Listener& l) { l.pluginClicked(this, e); });
}
