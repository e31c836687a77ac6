#pragma once
// The video view inside a video tile. Its one implementation is StreamVideo; the host tile
// (VideoViewComponent) paints it, forwards mouse events to it and calls it through these
// operations. It is not a child component of the tile.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class VideoViewBase : public juce::Component, public juce::ActionListener
{
public:
    // Implemented by the host tile.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void viewChanged(const juce::var& message) = 0;
        virtual void onViewAudio(const void* audioHeader, const void* data, int size, int channel) = 0;
    };

    ~VideoViewBase() override = default;

    void mouseMove(const juce::MouseEvent& e) override = 0;
    void mouseDrag(const juce::MouseEvent& e) override = 0;
    void mouseUp(const juce::MouseEvent& e) override = 0;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override = 0;
    void paint(juce::Graphics& g) override = 0;

    // A press the tile does not take itself; mayChangeSelection is true when the host tile is
    // neither selected nor full screen.
    virtual void mouseDown(const juce::MouseEvent& e, bool mayChangeSelection) = 0;
    virtual void restoreState(const juce::var& state) = 0;
    virtual void saveState(juce::var& state) = 0;
    virtual void reservedOperation() {}
    // Adds the view's items to the tile's pop-up menu.
    virtual void showContextMenu(juce::PopupMenu& menu) = 0;
    // A pop-up choice the tile does not handle itself.
    virtual void toggleDisplayOption(int code) = 0;
    virtual bool isInterestedInItem(const juce::DragAndDropTarget::SourceDetails& details) = 0;
    virtual void itemDropped(const juce::DragAndDropTarget::SourceDetails& details) = 0;
    virtual void setLayoutMode(int mode) = 0;
    // True: the view announces itself as the current one; false: it forgets its selection.
    // Render thread too.
    virtual void setSelected(bool selected) = 0;
    // The view takes mouse clicks only while interactive (the tile locked or full screen).
    virtual void setInteractive(bool interactive) = 0;
    virtual void setTimeLock(int timeLock) = 0;
    // Render thread: stop every stream; report whether a repaint is due.
    virtual void stopAllSources() = 0;
    // Message thread: after the GL context was made again, the stopped streams start again.
    virtual void restartSources() {}
    virtual bool updateSources() = 0;
    virtual juce::StringArray getVariableNames() = 0;
    virtual juce::Value& getVariable(const juce::String& group, const juce::String& name) = 0;
    virtual juce::var getProperty(const juce::String& name) = 0;
    virtual void setProperty(const juce::String& name, const juce::var& value) = 0;
    // The view's property editor, or null.
    virtual juce::Component* getEditor() = 0;
    virtual void getCameraState() = 0;
    virtual void postVar(const juce::var& message) = 0;
    void setName(const juce::String& newName) override
    {
        viewName = newName;
        juce::Component::setName(newName);
    }
    virtual int getLayoutMode() { return layoutIndex; }
    // The selected camera's timeline: start, current time, play position and their texts.
    virtual int getTimelineStart() = 0;
    virtual int getCurrentTime() = 0;
    virtual int getTimeVal() = 0;
    virtual juce::String getTimelineStartText() = 0;
    virtual juce::String getCurrentTimeText() = 0;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

protected:
    void callViewChanged(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.viewChanged(message); });
    }
    void callViewAudio(const void* audioHeader, const void* data, int size, int channel)
    {
        listeners.call([&](Listener& l) { l.onViewAudio(audioHeader, data, size, channel); });
    }

    ListenerSet<Listener> listeners;
    juce::String viewName;
    int layoutIndex = 0;
};
