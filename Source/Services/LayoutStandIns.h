#pragma once
// Stand-ins for the parts of the layout framework that are not built yet: the layout tab bar
// and the plug-in palette window.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class LayoutTabbedBar : public juce::TabbedButtonBar
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void layoutTabMessage(const juce::var& message) = 0;
    };

    LayoutTabbedBar();
    ~LayoutTabbedBar() override;
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void selectLayout(const juce::String& layoutName);
    void scanLayoutFiles();

    // The name the rename dialog leaves for the tab's rename.
    juce::String newLayoutName;

private:
    ListenerSet<Listener> listeners;
};

class ToolbarContainer : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void handleWindowAction(juce::Component* sender, const juce::var& message) = 0;
    };
};
