#pragma once
// Stand-ins for the layout and view framework the main content component builds on:
// the main-view base, the layout document, the layout tab bar, the viewport and the palette.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class ScopeTile;   // a tile seen as a scope of variables (VariableScopes.h)

class MainViewBaseComponent : public juce::Component, public juce::ActionBroadcaster, public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void mainViewMessage(const juce::var& message) = 0;
        virtual void mainViewAudioData(const void* blockHeader, const void* data, int length, int selectedChannel) = 0;
    };

    ~MainViewBaseComponent() override = default;

    // In this order: the main content component relies on it.
    virtual void processMessage(const juce::var& message) { juce::ignoreUnused(message); }
    virtual void onAudioStreamUnpack(const void* blockHeader, const void* data, int length, int selectedChannel)
    {
        juce::ignoreUnused(blockHeader, data, length, selectedChannel);
    }
    virtual void saveState(juce::var& state) { juce::ignoreUnused(state); }
    virtual void loadState(const juce::var& state) { juce::ignoreUnused(state); }
    virtual void setOwner(juce::Component* newOwner) { owner = newOwner; }
    virtual juce::StringArray getScopeVariableList() { return {}; }
    virtual juce::StringPairArray getScopeNames() { return {}; }
    virtual juce::StringArray getScopeVariableNames(const juce::String& scope) { juce::ignoreUnused(scope); return {}; }
    virtual juce::Value& getScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name)
    {
        juce::ignoreUnused(scope, group, name);
        return placeholder;
    }
    virtual juce::Value& getQualifiedVariable(const juce::String& qualifiedName)
    {
        juce::ignoreUnused(qualifiedName);
        return placeholder;
    }
    virtual juce::StringArray getTileList() { return {}; }
    virtual juce::StringPairArray collectTileInfo() { return {}; }
    virtual juce::StringArray queryTiles(const juce::String& query) { juce::ignoreUnused(query); return {}; }
    virtual ScopeTile* findScope(const juce::String& name) { juce::ignoreUnused(name); return nullptr; }

    void addMainViewListener(Listener* l) { listeners.add(l); }
    void removeMainViewListener(Listener* l) { listeners.remove(l); }
    void actionListenerCallback(const juce::String& message) override { juce::ignoreUnused(message); }

protected:
    juce::Component* owner = nullptr;
    juce::Value placeholder;
    ListenerSet<Listener> listeners;
};

class LayoutDocument : public juce::FileBasedDocument
{
public:
    explicit LayoutDocument(const juce::File& layoutFile);
    ~LayoutDocument() override;

    static juce::var buildDefaultLayout();
    void setLayoutFile(const juce::String& propertyName, const juce::var& value);
    juce::var& getValue() { return value; }

    juce::String getDocumentTitle() override;
    juce::Result loadDocument(const juce::File& file) override;
    juce::Result saveDocument(const juce::File& file) override;
    juce::File getLastDocumentOpened() override { return lastOpened; }
    void setLastDocumentOpened(const juce::File& file) override { lastOpened = file; }

private:
    juce::var value;
    juce::File lastOpened;
};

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

class ViewportComponent : public MainViewBaseComponent
{
public:
    explicit ViewportComponent(int inMainWindow);
    void paint(juce::Graphics& g) override;

private:
    int inMainWindow;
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
