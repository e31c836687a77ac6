/*
 * Builds a palette of draggable tiles under four captioned headers and tells its listeners when
 * the user wants it closed. The constructor makes every tile once, sorts the tiles into groups and
 * sets the size last, which runs the first layout over those groups. Gauge tiles come from a maker
 * function registered from outside; without one they are left out and the other tiles close up.
 * Closing is only announced, by button or Escape: the palette neither hides nor deletes itself.
 */
#include "ToolbarContainer.h"

namespace gaugetiles
{
namespace
{
Maker& maker()
{
    // Built on first use, so setMaker can be called even from another file's static initialiser.
    // It starts empty, and make() then returns null.
    static Maker m;
    return m;
}
}

void setMaker(Maker m)
{
    maker() = std::move(m);
}

std::unique_ptr<juce::Component> make(int mode, const juce::String& caption)
{
    return maker() ? maker()(mode, caption) : nullptr;
}
}

ToolbarHeaderComponent::ToolbarHeaderComponent(const juce::String& text) : caption(text) {}

void ToolbarHeaderComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
    const auto area = juce::Rectangle<int>(1, 1, getWidth() - 1, getHeight() - 1);
    g.setColour(findColour(juce::Label::textColourId));
    g.drawRect(area, 1);
    g.drawText(TRANS(caption), area, juce::Justification::centred, true);
}

ToolbarContainer::ToolbarContainer()
{
    setWantsKeyboardFocus(true);
    // The look and feel hands over a new button that the palette owns. The palette has no parent
    // yet, so the default look and feel draws it.
    closeButton.reset(getLookAndFeel().createDocumentWindowButton(juce::DocumentWindow::closeButton));
    addAndMakeVisible(closeButton.get());
    closeButton->addListener(this);
    for (const char* caption : { "Layouts", "Gauges", "Panels", "Controls" })
        addAndMakeVisible(headers.add(new ToolbarHeaderComponent(caption)));

    // Created in this order; shown by group below.
    auto* fullScreen = addGeneric(0, "FullScreen");
    auto* quad = addGeneric(1, "Quad");
    auto* sixway = addGeneric(2, "Sixway");
    auto* nineway = addGeneric(3, "Nineway");
    auto* twelveway = addGeneric(4, "Twelveway");
    auto* multiscreen = addGeneric(5, "Multiscreen");
    auto* sitetree = addGeneric(12, "Sitetree");
    auto* toolbar = addGeneric(13, "Toolbar");
    auto* eventsPanel = addGeneric(14, "Events");
    auto* playlistPanel = addGeneric(15, "Playlist");
    auto* resolution = addGeneric(16, "Resolution");
    auto* eventFilter = addGeneric(28, "Event Filter");
    auto* playback = addGeneric(17, "Playback");
    auto* gotoTile = addGeneric(18, "Goto");
    auto* eventSearch = addGeneric(19, "Events");
    auto* playlistSave = addGeneric(20, "Playlist");
    auto* presets = addGeneric(21, "Presets");
    auto* ptz = addGeneric(22, "Ptz");
    auto* aux = addGeneric(23, "Aux Ptz");
    auto* audio = addGeneric(24, "Audio");
    auto* monitor = addGeneric(26, "Monitor");
    auto* decoder = addGeneric(27, "Decoder");
    auto* rotary = addGauge(0, "Rotary Gauge");
    auto* slider1 = addGauge(1, "Slider");
    auto* slider2 = addGauge(2, "Slider");
    auto* graph = addGauge(3, "Graph");
    auto* plot = addGauge(4, "Plot");
    auto* wheel = addGauge(6, "Wheel");
    auto* mode7 = addGauge(7, {});
    auto* upDown = addGauge(9, "Up Down");
    auto* leds = addGauge(10, "Leds");
    auto* gps = addGauge(14, "GPS");
    auto* debug = addGauge(11, "Debug");
    auto* script = addGauge(13, "Script");
    auto* streetMap = addGauge(17, "StreetMap");
    auto* map = addGeneric(8, "Map");

    // Gathers the tiles shown under one header, in display order. Gauges that were not made are
    // null here and are skipped, so resized() can use every pointer unchecked.
    auto group = [this](int header, std::initializer_list<juce::Component*> list) {
        Group g { headers[header], {} };
        for (auto* c : list)
            if (c != nullptr)
                g.tiles.push_back(c);
        groups.push_back(std::move(g));
    };
    group(0, { fullScreen, quad, sixway, nineway, twelveway, multiscreen });
    group(1, { rotary, slider1, slider2, graph, plot, wheel, mode7, upDown, leds, debug, script, streetMap, gps, map, monitor, decoder });
    group(2, { sitetree, toolbar, eventsPanel, eventFilter, playlistPanel });
    group(3, { resolution, playback, gotoTile, eventSearch, playlistSave, presets, ptz, aux, audio });

    // Must stay last: the size change calls resized() at once, which needs the close button and
    // the groups.
    setSize(140, 745);
}

ToolbarContainer::~ToolbarContainer()
{
    if (closeButton != nullptr)
        closeButton->removeListener(this);
}

juce::Component* ToolbarContainer::addGeneric(int kind, const juce::String& caption)
{
    auto tile = std::make_unique<GenericPluginComponent>(kind, caption);
    tile->addListener(this);
    // The raw pointer stays valid for the groups: when the vector grows it moves the owning
    // pointers, not the tiles themselves.
    auto* raw = tile.get();
    addAndMakeVisible(raw);
    tiles.push_back(std::move(tile));
    return raw;
}

juce::Component* ToolbarContainer::addGauge(int mode, const juce::String& caption)
{
    auto tile = gaugetiles::make(mode, caption);
    if (tile == nullptr)
        return nullptr;
    auto* raw = tile.get();
    addAndMakeVisible(raw);
    tiles.push_back(std::move(tile));
    return raw;
}

void ToolbarContainer::addListener(Listener* l)
{
    jassert(l != nullptr);
    listeners.add(l);
}

void ToolbarContainer::paint(juce::Graphics& g)
{
    auto background = findColour(backgroundColourId);
    if (! isOpaque())
        background = background.withAlpha(0.9f);
    g.fillAll(background);
    g.setFont(16.0f);
    g.setColour(findColour(juce::Label::textColourId));
    g.drawFittedText("Drag plugin's onto layout.", getLocalBounds().reduced(8, 0), juce::Justification::centredBottom, 5);
    g.drawRect(getLocalBounds(), 1);
}

// Places tiles left to right in steps of 45 and starts a new row when the next one would not fit.
// At the width of 140 they sit at x 5, 50 and 95, so three make a row. With all gauges present the
// groups' headers fall at y 20, 140, 440 and 560 and the last row ends at 720, which leaves the
// bottom 25 pixels of 745 for the hint text.
void ToolbarContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    closeButton->setBounds(w - juce::jmin(w, 20), 0, juce::jmin(w, 20), juce::jmin(h, 20));
    int x = 5, y = 20;
    for (auto& group : groups)
    {
        // The last row of the previous group is only partly filled, so step below it. After a full
        // row x is already back at 5 and y has moved on.
        if (x > 10)
        {
            x = 5;
            y += 45;
        }
        group.header->setBounds(5, y, w - 10, 20);
        y += 30;
        x = 5;
        for (auto* tile : group.tiles)
        {
            tile->setBounds(x, y, 40, 40);
            if (x + 40 > w - 45)
            {
                x = 5;
                y += 45;
            }
            else
                x += 45;
        }
    }
}

void ToolbarContainer::mouseDown(const juce::MouseEvent& e)
{
    dragger.startDraggingComponent(this, e);
}

void ToolbarContainer::mouseDrag(const juce::MouseEvent& e)
{
    // Relies on the offset taken in mouseDown. No constrainer is passed, so nothing here keeps the
    // palette inside its parent.
    dragger.dragComponent(this, e, nullptr);
}

void ToolbarContainer::buttonClicked(juce::Button*)
{
    sendClose();
}

bool ToolbarContainer::keyPressed(const juce::KeyPress& key)
{
    // Escape matches only without modifier keys. Returning false lets other keys travel on to the
    // parent.
    if (key != juce::KeyPress::escapeKey)
        return false;
    sendClose();
    return true;
}

void ToolbarContainer::sendClose()
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "WindowAction");
    o->setProperty("origin", "ToolbarContainer");
    o->setProperty("action", "close");
    const juce::var message(o);
    listeners.call([&](Listener& l) { l.toolbarMessage(this, message); });
}
