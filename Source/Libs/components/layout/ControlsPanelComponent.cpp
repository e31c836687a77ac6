/*
 * Holds at most one panel of each kind and carries messages between the panels and the surrounding
 * program. The constructor asks the registered factories for the panels, so factories must be set
 * before it runs; a kind without one leaves an empty slot, which the loops skip. Text that arrives
 * here is relayed to the panels, except menu actions, and what the panels send goes to the
 * listeners. Layouts for absent panels are kept and written back, so saving does not lose them.
 */
#include "ControlsPanelComponent.h"
#include "Utilities.h"

namespace
{
// A static inside a function is built on first use, so a factory can be registered whatever the
// order of static initialisation.
std::array<ControlsPanelComponent::PanelFactory, ControlsPanelComponent::numPanels>& factories()
{
    static std::array<ControlsPanelComponent::PanelFactory, ControlsPanelComponent::numPanels> f;
    return f;
}

ControlsPanelComponent::SchemeSource& schemeSource()
{
    static ControlsPanelComponent::SchemeSource s;
    return s;
}

// infoOf indexes this table by panel kind, so the rows must stay in the order of the kind values.
// Menu ids must be unique and not 0 or 1: 0 means the menu was dismissed and 1 is the lock item.
const ControlsPanelComponent::PanelInfo panelInfo[] = {
    { 3, "Goto", "gotoControls", false },
    { 4, "Resolutions", "resControls", true },
    { 10, "Playlist", "playlistControls", true },
    { 2, "Playback", "playbackControls", true },
    { 7, "Pan & Tilt", "ptzControls", true },
    { 5, "Auxiliary", "telemControls", true },
    { 6, "Presets", "presetControls", true },
    { 9, "Events", "eventControls", true },
    { 12, "Events Filter", "filterControls", false },
    { 11, "Audio", "audioControls", true },
};

// Saved in this order.
constexpr int saveOrder[] = { ControlsPanelComponent::playbackPanel, ControlsPanelComponent::gotoPanel, ControlsPanelComponent::resolutionPanel,
                              ControlsPanelComponent::ptzPanel,      ControlsPanelComponent::auxPtzPanel, ControlsPanelComponent::presetPanel,
                              ControlsPanelComponent::eventSearchPanel, ControlsPanelComponent::filterPanel, ControlsPanelComponent::audioPanel,
                              ControlsPanelComponent::playlistSavePanel };
// Shown in the menu in this order, after "Controls Locked".
constexpr int menuOrder[] = { ControlsPanelComponent::resolutionPanel, ControlsPanelComponent::playbackPanel, ControlsPanelComponent::gotoPanel,
                              ControlsPanelComponent::ptzPanel, ControlsPanelComponent::auxPtzPanel, ControlsPanelComponent::presetPanel,
                              ControlsPanelComponent::eventSearchPanel, ControlsPanelComponent::filterPanel,
                              ControlsPanelComponent::playlistSavePanel, ControlsPanelComponent::audioPanel };
} // namespace

void ControlsPanelComponent::setPanelFactory(PanelKind kind, PanelFactory factory)
{
    // Affects panels made afterwards; existing ones stay.
    factories()[(size_t) kind] = std::move(factory);
}

void ControlsPanelComponent::setSchemeSource(SchemeSource source)
{
    schemeSource() = std::move(source);
}

const ControlsPanelComponent::PanelInfo& ControlsPanelComponent::infoOf(int kind)
{
    return panelInfo[kind];
}

ControlsPanelComponent::ControlsPanelComponent()
{
    // These helpers give 0 for an absent panel, so its neighbours move up into its place.
    auto right = [this](int kind) {
        auto* p = panels[(size_t) kind].get();
        return p != nullptr ? p->getComponent().getRight() : 0;
    };
    auto bottom = [this](int kind) {
        auto* p = panels[(size_t) kind].get();
        return p != nullptr ? p->getComponent().getBottom() : 0;
    };
    auto top = [this](int kind) {
        auto* p = panels[(size_t) kind].get();
        return p != nullptr ? p->getComponent().getY() : 0;
    };
    // The order matters: each position is computed from panels already added. Without the goto
    // panel, for example, the resolution panel starts at x 0.
    addPanel(gotoPanel, { 0, 0 });
    addPanel(resolutionPanel, { right(gotoPanel), 0 });
    addPanel(playlistSavePanel, { right(resolutionPanel), 0 });
    addPanel(eventSearchPanel, { 0, bottom(gotoPanel) });
    addPanel(playbackPanel, { right(eventSearchPanel), top(eventSearchPanel) });
    addPanel(filterPanel, { 0, bottom(eventSearchPanel) });
    // Beside the event filter, where the second row leaves no room once every text is whole.
    addPanel(audioPanel, { right(filterPanel), top(filterPanel) });
    // Continues the top row, so it has to come after the playlist panel it stands beside.
    addPanel(ptzPanel, { right(playlistSavePanel), 0 });
    addPanel(auxPtzPanel, { right(ptzPanel), 0 });
    addPanel(presetPanel, { right(auxPtzPanel), 0 });
    locked = true;
    setSize(0, 100);
}

ControlsPanelComponent::~ControlsPanelComponent()
{
    // The listeners belong to the panels, so they are taken off while the panels still exist.
    for (auto& p : panels)
        if (p != nullptr)
            removeActionListener(&p->getActionListener());
}

void ControlsPanelComponent::addPanel(int kind, juce::Point<int> position)
{
    auto& factory = factories()[(size_t) kind];
    if (! factory)
        return;
    auto panel = factory();
    if (panel == nullptr)
        return;
    panel->getComponent().setTopLeftPosition(position);
    // Capturing this is sound because the panel is owned here and its handler goes with it.
    panel->setMessageHandler([this](const juce::var& m) { callPanelListeners(m); });
    addActionListener(&panel->getActionListener());
    addAndMakeVisible(panel->getComponent());
    panels[(size_t) kind] = std::move(panel);
}

void ControlsPanelComponent::callPanelListeners(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.controlsPanelMessage(message); });
}

//==============================================================================
void ControlsPanelComponent::restoreLayout(const juce::var& controls)
{
    // A height that is missing or not an integer leaves storedHeight alone; the size itself is not
    // changed here.
    if (controls["height"].isInt() || controls["height"].isInt64())
        storedHeight = (int) controls["height"];
    for (int kind : saveOrder)
    {
        const auto value = controls[juce::Identifier(infoOf(kind).layoutKey)];
        if (value.getDynamicObject() == nullptr)
            continue;
        if (auto* p = panels[(size_t) kind].get())
            p->restoreLayout(value);
        else
            keptLayouts[(size_t) kind] = value.clone();
    }
}

void ControlsPanelComponent::saveLayout(juce::var& controls)
{
    // Builds a new object and replaces the caller's value, so other keys it held are not carried
    // over.
    auto* o = new juce::DynamicObject();
    o->setProperty("height", getHeight());
    for (int kind : saveOrder)
    {
        if (auto* p = panels[(size_t) kind].get())
            o->setProperty(infoOf(kind).layoutKey, p->saveLayout());
        else if (! keptLayouts[(size_t) kind].isVoid())
            o->setProperty(infoOf(kind).layoutKey, keptLayouts[(size_t) kind]);
    }
    controls = juce::var(o);
}

//==============================================================================
void ControlsPanelComponent::actionListenerCallback(const juce::String& text)
{
    const auto m = parseUntrustedJson(text);
    // Text with this class as its origin is dropped, which keeps it from being relayed again.
    if (m["origin"].toString() == "ControlsPanelComponent")
        return;
    if (m["type"].toString() != "MenuAction")
    {
        // The panels are this broadcaster's action listeners and get the original text, not the
        // parsed form.
        sendActionMessage(text);
        return;
    }
    // Menu actions end here and do not reach the panels as text; a scheme change reaches them
    // through setScheme.
    if (m["action"].toString() != "update_scheme")
        return;
    // Without a scheme source the scheme is 0.
    const int scheme = schemeSource() ? schemeSource()() : 0;
    for (int kind = 0; kind < numPanels; ++kind)
        if (auto* p = panels[(size_t) kind].get(); p != nullptr && infoOf(kind).takesScheme)
            p->setScheme(scheme);
}

juce::PopupMenu ControlsPanelComponent::buildMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "Controls Locked", true, locked);
    for (int kind : menuOrder)
    {
        auto* p = panels[(size_t) kind].get();
        // An absent panel is still listed but greyed out, and locking greys out all panel items.
        // The tick shows whether the panel is visible.
        menu.addItem(infoOf(kind).menuId, infoOf(kind).menuText, ! locked && p != nullptr, p != nullptr && p->getComponent().isVisible());
    }
    return menu;
}

void ControlsPanelComponent::showMenu()
{
    // The menu answers after this method has returned, when the component may already be deleted.
    juce::Component::SafePointer<ControlsPanelComponent> self(this);
    buildMenu().showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (self != nullptr)
            self->handleMenuResult(result);
    });
}

void ControlsPanelComponent::handleMenuResult(int result)
{
    if (result == 1)
    {
        // The new lock state is passed to each panel, so that dragging follows the menu.
        locked = ! locked;
        for (auto& p : panels)
            if (p != nullptr)
                p->setLocked(locked);
        return;
    }
    // Looks the menu id up in the table: 10 finds "Playlist" and flips its visibility. A dismissed
    // menu returns 0, which matches no row.
    for (int kind = 0; kind < numPanels; ++kind)
        if (infoOf(kind).menuId == result)
            if (auto* p = panels[(size_t) kind].get())
                p->getComponent().setVisible(! p->getComponent().isVisible());
}

void ControlsPanelComponent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showMenu();
}

void ControlsPanelComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(backgroundColourId));
    g.setColour(findColour(outlineColourId));
    // Inset by one pixel so that the edge of the component does not cut the outline.
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 4.0f, 0.5f);
}
