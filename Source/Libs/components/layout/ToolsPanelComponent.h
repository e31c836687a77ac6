#pragma once
#include <optional>
// The tools column beside the main view's video area: a concertina of three sections, "Display
// Objects" (palettes of drag tiles: view modes, gauges, and street maps with decoder and monitor
// tiles), "Events" (the event list) and "Playlist". It relays messages between the main view and
// the sections, and keeps its section sizes, open palettes, width and the sections' own layouts
// as the layout's "tools" object.
//
// The event list and playlist sections are their plug-in families' own components; each comes
// in through a factory they register. Without one its section stays empty and its stored layout
// is kept and written back as it came.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include "PluginComponent.h"
#include <functional>
#include <memory>
#include <vector>

// A concertina that tells its listeners after every layout of a section holder, with that
// section's content.
class ToolsConcertina : public juce::ConcertinaPanel
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void panelResized(juce::Component* content) = 0;
    };

    ~ToolsConcertina() override;
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    // Adds the section and watches its holder.
    void addWatchedPanel(juce::Component* content, bool takeOwnership);

private:
    struct Watch : juce::ComponentListener
    {
        Watch(ToolsConcertina& o, juce::Component* c) : owner(o), content(c) {}
        void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                owner.listeners.call([this](Listener& l) { l.panelResized(content.getComponent()); });
        }
        ToolsConcertina& owner;
        juce::Component::SafePointer<juce::Component> content;
        juce::Component::SafePointer<juce::Component> holder;
    };
    ListenerSet<Listener> listeners;
    std::vector<std::unique_ptr<Watch>> watches;
};

// A property component of the tools panel: it hears the height of its concertina section.
class ToolsPropertyComponent : public juce::PropertyComponent
{
public:
    using juce::PropertyComponent::PropertyComponent;
    virtual void setAvailableHeight(int height) { juce::ignoreUnused(height); }
    void refresh() override {}
};

// The events and playlist sections, as their families build them.
class ToolsPanelSection : public ToolsPropertyComponent, public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void toolsSectionMessage(const juce::var& message) = 0;
    };
    using ToolsPropertyComponent::ToolsPropertyComponent;
    // Fills the section's section height.
    void setAvailableHeight(int height) override { setPreferredHeight(height); }
    virtual void restoreContentLayout(const juce::var& layout) = 0;
    virtual juce::var saveContentLayout() = 0;
    // What the operator filled the section with (its list), which a layout does not hold: a
    // section made anew for the same view takes it over.
    virtual juce::var workingContent() { return {}; }
    virtual void restoreWorkingContent(const juce::var& content) { juce::ignoreUnused(content); }
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

protected:
    void callListeners(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.toolsSectionMessage(message); });
    }
    ListenerSet<Listener> listeners;
};

// The shape the three palettes share: drag tiles laid out in rows of 50 pixels.
class ToolsPaletteComponent : public ToolsPropertyComponent, public juce::DragAndDropContainer, public GenericPluginComponent::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void paletteMessage(const juce::var& message) = 0;
    };
    static constexpr int backgroundColourId = 0x1000171;

    ToolsPaletteComponent(const juce::String& name, bool advanceAfterLast);
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void pluginClicked(GenericPluginComponent*, const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;
    // The tiles in placement order (tiles that do not exist are left out).
    const std::vector<juce::Component*>& getTiles() const { return placement; }

protected:
    juce::Component* addGeneric(int kind, const juce::String& caption, bool listen);
    juce::Component* addGauge(int mode, const juce::String& caption);
    void setPlacement(std::initializer_list<juce::Component*> order);
    void callListeners(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.paletteMessage(message); });
    }

    ListenerSet<Listener> listeners;
    std::vector<std::unique_ptr<juce::Component>> tiles;
    std::vector<juce::Component*> placement;
    bool advanceAfterLast;
};

class ScreenPropertyComponent : public ToolsPaletteComponent
{
public:
    ScreenPropertyComponent();
    void pluginClicked(GenericPluginComponent* tile, const juce::MouseEvent&) override;
    // {"type": "PluginModeChange", "origin": "ScreenPropertyComponent", "action": "change", "mode"}
    void sendModeChange(int mode);

private:
    std::vector<juce::Component*> modes;
};

class GaugesPropertyComponent : public ToolsPaletteComponent
{
public:
    GaugesPropertyComponent();
};

class MiscPropertyComponent : public ToolsPaletteComponent
{
public:
    MiscPropertyComponent();
};

class ToolsPanelComponent : public juce::Component,
                            public juce::ActionBroadcaster,
                            public juce::ActionListener,
                            public ToolsConcertina::Listener,
                            public ToolsPaletteComponent::Listener,
                            public ToolsPanelSection::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void toolsPanelMessage(const juce::var& message) = 0;
    };

    static constexpr int backgroundColourId = 0x1000170;
    static constexpr int outlineColourId = 0x1000172;

    using SectionFactory = std::function<std::unique_ptr<ToolsPanelSection>()>;
    static void setEventsSectionFactory(SectionFactory factory);
    static void setPlaylistSectionFactory(SectionFactory factory);

    ToolsPanelComponent();
    ~ToolsPanelComponent() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void restoreLayout(const juce::var& tools);
    void saveLayout(juce::var& tools);
    // The event list's and the playlist's entries, for a tools panel that replaces this one.
    juce::var workingContent() const;
    void restoreWorkingContent(const juce::var& content);
    int getStoredWidth() const { return storedWidth; }

    void actionListenerCallback(const juce::String& message) override;
    void panelResized(juce::Component* content) override;
    void paletteMessage(const juce::var& message) override { callListeners(message); }
    void toolsSectionMessage(const juce::var& message) override { callListeners(message); }

    void paint(juce::Graphics& g) override;
    void resized() override;

    ToolsConcertina& getConcertina() { return concertina; }
    juce::PropertyPanel* getSectionPanel(int index) const { return sectionPanels[(size_t) index]; }
    ScreenPropertyComponent* getScreenPalette() const { return screen; }
    GaugesPropertyComponent* getGaugesPalette() const { return gauges; }
    MiscPropertyComponent* getMiscPalette() const { return misc; }
    ToolsPanelSection* getEventsSection() const { return events; }
    ToolsPanelSection* getPlaylistSection() const { return playlist; }

private:
    void callListeners(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.toolsPanelMessage(message); });
    }
    juce::PropertyPanel* addSectionPanel(const juce::String& name, ToolsPanelSection* section);
    void layOutContents();

    // The sections' heights without their headers, as laid out, and the room the concertina
    // has for them.
    using SectionHeights = std::array<int, 3>;
    SectionHeights sectionHeights() const;
    int sectionRoom() const;
    // Gives the sections these heights, which fill the room exactly.
    void setSectionHeights(const SectionHeights& heights);
    // Heights from a larger window are shrunk to the room in proportion; the concertina alone
    // would squeeze its last sections down to their headers.
    void fitSectionHeights(const SectionHeights& wanted);

    ListenerSet<Listener> listeners;
    int storedWidth = 300;
    ToolsConcertina concertina;
    std::array<juce::PropertyPanel*, 3> sectionPanels {};
    ScreenPropertyComponent* screen = nullptr;
    GaugesPropertyComponent* gauges = nullptr;
    MiscPropertyComponent* misc = nullptr;
    ToolsPanelSection* events = nullptr;
    ToolsPanelSection* playlist = nullptr;
    juce::var keptEventList, keptPlaylist;
    // Heights a layout gave the sections before the panel had a height to fit them into.
    std::optional<SectionHeights> restoredHeights;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToolsPanelComponent)
};
