#pragma once
// The docked strip at the bottom of the centre view: ten docked control panels (goto,
// resolution, playlist save, playback, pan and tilt, auxiliary, presets, event search, audio and
// event filter), the same controls that float on a layout as plug-ins. It places them, shows,
// hides and locks them from its right-click menu, relays messages both ways between the centre
// view and the panels, re-skins them when the colour scheme changes, and keeps its height and
// every panel's placement as the layout's "controls" object.
//
// The panels are the control plug-ins' own classes; each kind comes in through a factory its
// plug-in family registers. A kind without one has no panel, and its stored placement is kept
// and written back as it came.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include <array>
#include <functional>
#include <memory>

// What the controls panel needs of a docked panel.
class DockedControlPanel
{
public:
    virtual ~DockedControlPanel() = default;
    virtual juce::Component& getComponent() = 0;
    // Receives the centre view's messages (as text).
    virtual juce::ActionListener& getActionListener() = 0;
    // Where the panel's content messages go.
    virtual void setMessageHandler(std::function<void(const juce::var&)> handler) = 0;
    // Locked: the buttons take clicks, no resize corner; unlocked: the panel moves and resizes.
    virtual void setLocked(bool locked) = 0;
    virtual juce::var saveLayout() = 0;
    virtual void restoreLayout(const juce::var& layout) = 0;
    // The current colour scheme (1: dark) for the content's button pictures.
    virtual void setScheme(int schemeIndex) = 0;
};

class ControlsPanelComponent : public juce::Component, public juce::ActionBroadcaster, public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void controlsPanelMessage(const juce::var& message) = 0;
    };

    enum PanelKind
    {
        gotoPanel,
        resolutionPanel,
        playlistSavePanel,
        playbackPanel,
        ptzPanel,
        auxPtzPanel,
        presetPanel,
        eventSearchPanel,
        filterPanel,
        audioPanel,
        numPanels
    };
    static constexpr int backgroundColourId = 0x1000220;
    static constexpr int outlineColourId = 0x1000221;

    using PanelFactory = std::function<std::unique_ptr<DockedControlPanel>()>;
    static void setPanelFactory(PanelKind kind, PanelFactory factory);
    // The scheme index handed to the panels on "update_scheme" (the colour schemes set it).
    using SchemeSource = std::function<int()>;
    static void setSchemeSource(SchemeSource source);

    // Per kind: the menu id and text, the layout key, whether the scheme re-skins it.
    struct PanelInfo
    {
        int menuId;
        const char* menuText;
        const char* layoutKey;
        bool takesScheme;
    };
    static const PanelInfo& infoOf(int kind);

    ControlsPanelComponent();
    ~ControlsPanelComponent() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void restoreLayout(const juce::var& controls);
    void saveLayout(juce::var& controls);
    int getStoredHeight() const { return storedHeight; }
    bool isLocked() const { return locked; }

    void actionListenerCallback(const juce::String& message) override;
    juce::PopupMenu buildMenu();
    void showMenu();
    void handleMenuResult(int result);

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    DockedControlPanel* getPanel(int kind) const { return panels[(size_t) kind].get(); }

private:
    void callPanelListeners(const juce::var& message);
    void addPanel(int kind, juce::Point<int> position);

    ListenerSet<Listener> listeners;
    std::array<std::unique_ptr<DockedControlPanel>, numPanels> panels;
    // Placements of kinds without a panel, written back as they came.
    std::array<juce::var, numPanels> keptLayouts;
    int storedHeight = 150;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControlsPanelComponent)
};
