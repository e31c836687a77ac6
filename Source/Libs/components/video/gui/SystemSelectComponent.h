#pragma once
// The small site list the soft-key bar opens over its video tile: the folders and sites of the
// site database, one folder at a time, six rows a page, walked with keys. Choosing a folder asks
// for its contents; choosing a site shows it in the view. The box is never a child component:
// the bar paints it with its own graphics context, and its visible flag is its "open" flag.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include "SoftKeyView.h"

class SystemSelectComponent : public juce::Component, public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void systemSelectMessage(const juce::var& message) = 0;
    };

    static constexpr int rowsPerPage = 6;
    static constexpr int openTicks = 100;

    explicit SystemSelectComponent(SoftKeyView* view);

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void setCurrentSite(const juce::String& siteId) { currentSite = siteId; }
    // Counts the open time down by n ticks of 100 ms and closes the box at 0; returns what is
    // left (0: closed). tick(0) only asks.
    int tick(int n);
    void requestDatabaseList();
    void handleKey(int code);
    void actionListenerCallback(const juce::String& text) override;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void resized() override {}

    const juce::String& getPid() const { return pid; }
    const juce::StringArray& getEntries() const { return entries; }
    int getPageStart() const { return pageStart; }
    int getCursor() const { return cursor; }
    juce::String getSelectedEntry() const { return entries[pageStart + cursor]; }

private:
    void sendToListeners(const juce::var& message);
    void sendActionMessage(const juce::String& action);
    void sendFolderRequest(const juce::String& folderName);
    void moveUp();
    void moveDown();

    SoftKeyView* view;
    juce::String pid;
    juce::String currentSite;
    juce::StringArray entries { "Please Wait" };
    // False while only the waiting line is shown: it names no site and is not chosen.
    bool listed = false;
    int pageStart = 0;
    int cursor = 0;
    int remaining = 0;
    ListenerSet<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SystemSelectComponent)
};
