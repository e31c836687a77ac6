#pragma once
// The soft-key bar of a video tile. It lies over the tile's view and turns key presses, clicks
// on its keys and the telemetry keyboard's codes into actions on the view: multiway layouts and
// camera lists, playback, pan/tilt/zoom and auxiliary functions, presets and hash commands,
// segment selection and number entry. It shows five colour keys whose meaning follows a menu
// level, a status box with the playback state, an entry box with the typed number and one timed
// key that other parts of the console raise by message; it owns the system select box.
//
// The bar is not a child component: the tile sets its bounds, paints it after the view and
// hands it keys and clicks. Everything runs on the message thread.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include "SoftKeyView.h"
#include "SystemSelectComponent.h"
#include <array>
#include <memory>

class MenuBarKeyComponent : public juce::Component,
                            public juce::ActionListener,
                            public juce::ActionBroadcaster,
                            public juce::Timer,
                            public SystemSelectComponent::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void menuBarKeyMessage(const juce::var& message) = 0;
    };

    struct StatusBox
    {
        juce::String text;
        juce::Colour colour { juce::Colours::black };
        juce::Rectangle<float> bounds;
        bool visible = false;
    };
    struct SoftKey
    {
        int keyCode = 0;
        juce::String text;
        juce::Colour colour;
        juce::Rectangle<float> bounds;
        bool visible = false;
    };
    struct VariableKey
    {
        juce::String text { "---" };
        juce::Colour colour { juce::Colours::black };
        juce::Rectangle<float> bounds;
        int count = 0, blinkPhase = 0, blinkPeriod = 10;
        juce::String variable;
        bool active = false;
    };
    struct MenuKeyBinding
    {
        juce::String text, variable;
    };

    explicit MenuBarKeyComponent(SoftKeyView* view);
    ~MenuBarKeyComponent() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // Keyboard keys become bar codes (F1 to F5 the colour keys, digits the entry, ...); every
    // key is taken.
    bool keyPressed(const juce::KeyPress& key) override;
    static int codeForKey(const juce::KeyPress& key);
    void handleKey(int code);
    void actionListenerCallback(const juce::String& text) override;
    // The key under a point of the tile (0: none); a click on the timed key dismisses it.
    int hitKey(int x, int y);
    void refreshKeyLabels();
    void setKeyLabels(const juce::String& red, const juce::String& green, const juce::String& yellow, const juce::String& blue,
                      const juce::String& purple);
    void sendControlModeChange(const juce::String& command);
    void gotoPresetMessage(const juce::String& preset);
    void hashCommandMessage(const juce::String& preset);
    void requestCameraList(int layout);
    void setLayoutMode(int mode) { layoutMode = mode; }

    void systemSelectMessage(const juce::var& message) override { sendToListeners(message); }
    void timerCallback() override;
    void mouseMove(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    // State, for the tile and the tests.
    int getLevel() const { return level; }
    const juce::String& getStatusText() const { return statusText; }
    const juce::String& getEntryText() const { return entryText; }
    const StatusBox& getStatusBox() const { return statusBox; }
    const StatusBox& getEntryBox() const { return entryBox; }
    const SoftKey& getColourKey(int index) const { return colourKeys[(size_t) index]; }
    const VariableKey& getVariableKey() const { return variableKey; }
    SystemSelectComponent& getSystemSelect() { return *systemSelect; }
    int getLayoutMode() const { return layoutMode; }

private:
    bool isStopped() const { return statusText == "STOP" || statusText == "FADV" || statusText == "FRWD"; }
    bool hasMenu() const;
    void sendToListeners(const juce::var& message);
    void sendBarAction(const juce::String& action);
    void colourKey(int index);
    void showKeys();
    void applyLevelAction(int index);
    void moveSegment(int direction);
    void appendDigit(int digit);
    void applyEntry();
    void presetFromEntry(bool hash);
    void clearEntry();
    void openSystemSelect();
    void setStatus(juce::String state);
    void setupVariableKey(const juce::var& message);
    void setupMenuKey(const juce::var& message);
    void dismissVariableKey();
    void ptz(const char* command, int flag, int speed);
    void move(int direction, int speed);
    static void writeVariable(const juce::String& name, int value);
    static int readVariable(const juce::String& name);

    SoftKeyView* view;
    ListenerSet<Listener> listeners;
    int level = 0, shownLevel = -1;
    int keysCountdown = 0, statusCountdown = 0, entryCountdown = 0;
    int layoutMode = 0;
    juce::String statusText { "LIVE" };
    juce::String entryText;
    int entryNumber = 0;
    int segRow = 0, segCol = 0;
    StatusBox statusBox, entryBox;
    std::array<SoftKey, 5> colourKeys;
    VariableKey variableKey;
    std::array<MenuKeyBinding, 4> menuKeys;
    std::unique_ptr<SystemSelectComponent> systemSelect;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MenuBarKeyComponent)
};
