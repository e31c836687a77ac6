#pragma once
// The panel around the site tree: a banner picture at the top, the tree in the middle and, at
// the bottom, the "Enter IP or DN" box with the address field, "Add" and "Disconnect All". It
// turns the operator's input into UI messages for its listeners (the plug-in frame or the main
// view, which send them on) and hands the action messages it is given to the tree.
#include "SiteTreeComponent.h"

class SitePanelComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::TextEditor::Listener,
                           public SiteTreeComponent::Listener,
                           public juce::ActionListener,
                           public juce::ActionBroadcaster
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sitePanelChanged(const juce::var& message) = 0;
    };

    static constexpr int bannerWidth = 256, bannerHeight = 87;
    static constexpr int bottomAreaHeight = 76;

    // owner: the main view that hosts the panel in its "site" pane, or null in a plug-in frame.
    explicit SitePanelComponent(juce::Component* owner = nullptr);
    ~SitePanelComponent() override;

    void buttonClicked(juce::Button* button) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void siteTreeChanged(const juce::var& message) override;
    void actionListenerCallback(const juce::String& message) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    juce::Component* getOwner() const { return owner; }
    SiteTreeComponent& getSiteTree() { return siteTree; }
    // The banner as decoded from the program's data (through the image cache).
    static juce::Image getBanner();

    // The panel's width, kept on every resize; the main view may set it from a saved layout
    // before it lays the panes out.
    int storedWidth = 0;

    juce::TextButton addButton { "Add" };
    juce::TextButton disconnectButton { "Disconnect All" };
    juce::TextEditor addressEditor;
    juce::GroupComponent addressGroup { "group", "Enter IP or DN" };

private:
    void send(const juce::var& message);

    juce::Component* owner = nullptr;
    ListenerSet<Listener> listeners;
    SiteTreeComponent siteTree;
    juce::Image banner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SitePanelComponent)
};
