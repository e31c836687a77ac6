#pragma once
#include "JuceIncludes.h"
#include "SysVarStoreVer2.h"
#include <atomic>
#include <vector>

// A tile on screen seen as a scope of variables (the store behind the tile).
class ScopeTile
{
public:
    virtual ~ScopeTile() = default;
    // Names of the variables of the store behind the tile; empty when it has none.
    virtual juce::StringArray getScopeVariableNames() = 0;
    // The variable of that store (created there when missing), or the tile's own placeholder.
    virtual juce::Value& getScopeVariable(const juce::String& group, const juce::String& name) = 0;
};

// A view that holds tiles: the centre view or a dual-view window.
class ScopeTileView
{
public:
    virtual ~ScopeTileView() = default;
    virtual juce::StringArray getTileList() = 0;               // window names in tile order
    virtual juce::StringPairArray collectTileInfo() = 0;       // window name -> tile id
    virtual ScopeTile* findScope(const juce::String& windowName) = 0;   // first exact match
};

// What the scopes ask of the main content component: its views as they are right now.
class ScopeViews
{
public:
    virtual ~ScopeViews() = default;
    virtual ScopeTileView* getCentreScopeView() = 0;
    // The dual-view windows in list order; empty while dual view is off.
    virtual std::vector<ScopeTileView*> getDualScopeViews() = 0;
};

// Answers every scope question of the console: "Global" is the global store, any other scope
// is the tile of that window name. The main content component owns one and hands it to the
// global store as the store's owner. Nothing is cached: each question walks the views.
class VariableScopes : public SysVarStoreOwner
{
public:
    explicit VariableScopes(ScopeViews& views);
    ~VariableScopes() override;

    void setGlobalStore(SysVarStoreVer2* store) { globalStore = store; }

    virtual juce::Value& getQualifiedVariable(const juce::String& qualifiedName);
    virtual juce::Value& getScopeVariable(const juce::String& scope, const juce::String& group,
                                          const juce::String& name);
    juce::StringArray getScopeVariableNames(const juce::String& scope);
    juce::StringPairArray getScopeNames();
    juce::StringArray getScopeVariableList();
    ScopeTile* findScope(const juce::String& scopeName);

    // The handle failed lookups return; bound to no store. Each failed lookup makes it refer
    // to a value of its own, so that a write through one (a script writing "CamX:Speed" with
    // no tile CamX) shows in no other unresolved variable or gauge.
    juce::Value& getPlaceholder() { return placeholder; }

    // For the global store. Tile scopes belong to the message thread: from another thread the
    // lookup is handed to it and waited for, at most lookupTimeoutMs, after which a value bound
    // to nothing is returned (so a message thread that waits for this thread cannot deadlock
    // with it).
    juce::Value resolveQualifiedVariable(const juce::String& qualifiedName) override;

    static constexpr int lookupTimeoutMs = 2000;

private:
    // The variable, or null when the lookup finds none.
    juce::Value* findQualifiedVariable(const juce::String& qualifiedName);
    juce::Value* findScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name);
    juce::Value& unresolved();
    struct PendingLookup;
    ScopeViews& views;
    SysVarStoreVer2* globalStore = nullptr;
    juce::Value placeholder;
    std::shared_ptr<std::atomic<VariableScopes*>> alive;
};
