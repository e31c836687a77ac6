/*
 * Stands in for a real video view: calls that come in through the VideoViewBase interface end up
 * in public fields that a test reads afterwards, and the answers going back come from fixed texts
 * or from fields the test can preset. Counters tally presses, polls and stops for one view, while
 * two function-level statics count across views, so they outlast any single one. State is only
 * recorded, so no call here needs another one before it.
 */
#pragma once
// A video view for tile tests: records what the tile asks of it and paints a plain picture
// (the top half one colour, the bottom half another) so that screenshots show where it is.
#include "VideoViewBase.h"
#include <juce_opengl/juce_opengl.h>
#include <atomic>

struct FakeVideoView : VideoViewBase
{
    // Constructor and destructor keep alive() balanced. The atomic members rule out copying, so no
    // view can appear without being counted.
    explicit FakeVideoView(const juce::String& tileId) : pid(tileId) { ++alive(); }
    ~FakeVideoView() override { --alive(); }
    // A local static in an inline member gives one counter for the whole program without a
    // separate definition. Nothing here resets it, so compare it with an earlier reading.
    static std::atomic<int>& alive()
    {
        static std::atomic<int> n { 0 };
        return n;
    }
    // Stops made while a GL context was current on the calling thread, by any fake view.
    static std::atomic<int>& stoppedWithContext()
    {
        static std::atomic<int> n { 0 };
        return n;
    }

    void mouseMove(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint(juce::Graphics& g) override
    {
        auto b = getLocalBounds();
        g.setColour(top);
        // removeFromTop also shrinks b, which leaves the lower part for the second fill. An odd
        // height gives its spare pixel to the bottom: 25 splits into 12 and 13.
        g.fillRect(b.removeFromTop(b.getHeight() / 2));
        g.setColour(bottom);
        g.fillRect(b);
    }
    void mouseDown(const juce::MouseEvent&, bool) override { ++presses; }
    void restoreState(const juce::var& state) override
    {
        // A deep copy, so later changes to the caller's object do not alter what was recorded.
        restored = state.clone();
        // A missing key, a text or a double leaves layoutIndex as it was.
        if (state["mode"].isInt())
            layoutIndex = (int) state["mode"];
    }
    void saveState(juce::var& state) override
    {
        // The var refers to a shared object, so the property lands in the caller's state. A state
        // that is not an object stays untouched.
        if (auto* o = state.getDynamicObject())
            o->setProperty("mode", layoutIndex);
    }
    void showContextMenu(juce::PopupMenu& menu) override { menu.addItem(40, "View item"); }
    void toggleDisplayOption(int code) override { toggled = code; }
    bool isInterestedInItem(const juce::DragAndDropTarget::SourceDetails&) override { return true; }
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& d) override { dropped = d.description; }
    void setLayoutMode(int mode) override { layoutIndex = mode; }
    void setSelected(bool s) override { selectedFlag = s; }
    void setInteractive(bool i) override { interactive = i; }
    void setTimeLock(int t) override { timeLock = t; }
    void stopAllSources() override
    {
        ++stops;
        if (juce::OpenGLContext::getCurrentContext() != nullptr)
        {
            // Counted twice on purpose: the member tells which view it was, the shared counter can
            // still be read once the view is gone.
            ++stopsWithContext;
            ++stoppedWithContext();
        }
    }
    // Reading and clearing in one step makes one set flag give true for exactly one poll, even if
    // another thread sets it.
    bool updateSources() override { ++polls; return newPicture.exchange(false); }
    juce::StringArray getVariableNames() override { return { "speed" }; }
    // The same Value answers for whichever name is asked.
    juce::Value& getVariable(const juce::String&, const juce::String&) override { return variable; }
    juce::var getProperty(const juce::String& name) override { return name == "answer" ? juce::var(42) : juce::var(); }
    void setProperty(const juce::String& name, const juce::var& value) override { lastProperty = name + "=" + value.toString(); }
    juce::Component* getEditor() override { return nullptr; }
    void getCameraState() override {}
    void postVar(const juce::var& message) override { posted.add(message); }
    int getTimelineStart() override { return start; }
    // Answers the end of the range; the playing position comes from getTimeVal.
    int getCurrentTime() override { return end; }
    int getTimeVal() override { return position; }
    juce::String getTimelineStartText() override { return "start"; }
    juce::String getCurrentTimeText() override { return "now"; }

    // Hands a message up as the view would.
    void send(const juce::var& message) { callViewChanged(message); }
    juce::StringArray heard;   // texts the tile passed on
    void actionListenerCallback(const juce::String& text) override { heard.add(text); }

    juce::String pid;
    juce::var restored, dropped;
    juce::Array<juce::var> posted;
    juce::Value variable;
    juce::String lastProperty;
    juce::Colour top { juce::Colours::red }, bottom { juce::Colours::blue };
    std::atomic<bool> newPicture { false };
    std::atomic<int> polls { 0 }, stops { 0 }, stopsWithContext { 0 };
    int presses = 0, toggled = 0, timeLock = 0;
    bool selectedFlag = false, interactive = false;
    // The position lies halfway: (1500 - 1000) / (2000 - 1000) = 0.5.
    int start = 1000, end = 2000, position = 1500;
};
