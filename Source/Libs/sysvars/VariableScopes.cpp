/*
 * Turns a scope name plus a variable name into a juce::Value, by asking the global store or by
 * walking the views afresh on each call. The two private find methods do the lookup and answer
 * null on failure; the public getters turn that null into the shared placeholder, while
 * resolveQualifiedVariable returns a separate handle instead. That method may run on another
 * thread, in which case it posts tile lookups to the message thread and waits for a bounded time.
 */
#include "VariableScopes.h"
#include "StreamVariableData.h"

namespace
{
constexpr const char* globalScopeName = "Global";
}

// Held by shared_ptr from both the waiting thread and the posted callback, so a callback that runs
// after the timeout still finds it alive.
struct VariableScopes::PendingLookup
{
    std::mutex lock;
    bool abandoned = false;
    juce::Value result;
    juce::WaitableEvent done;
};

VariableScopes::VariableScopes(ScopeViews& viewsToAsk)
    : views(viewsToAsk), alive(std::make_shared<std::atomic<VariableScopes*>>(this))
{
}

VariableScopes::~VariableScopes()
{
    // Lookups still queued then load null and signal an empty result instead of touching this
    // object. Destruction belongs on the message thread, where they run, so that none is midway.
    alive->store(nullptr);
}

juce::Value& VariableScopes::unresolved()
{
    // Every reference handed out earlier is this same object, so it too moves to the new value.
    placeholder.referTo(juce::Value());
    return placeholder;
}

juce::Value* VariableScopes::findQualifiedVariable(const juce::String& qualifiedName)
{
    if (qualifiedName.isEmpty())
        return nullptr;
    const auto pieces = streamdata::splitKeepingEmpty(qualifiedName, ':');
    if (pieces.size() != 2)
        return nullptr;
    return findScopeVariable(pieces[0], juce::String(), pieces[1]);
}

juce::Value* VariableScopes::findScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name)
{
    // Tested before the tiles, so a window named "Global" is never reached by this lookup, even
    // when no global store is set.
    if (scope == globalScopeName)
        return globalStore != nullptr ? &globalStore->getVariable(name) : nullptr;
    if (auto* tile = findScope(scope))
        return &tile->getScopeVariable(group, name);
    return nullptr;
}

juce::Value& VariableScopes::getQualifiedVariable(const juce::String& qualifiedName)
{
    auto* found = findQualifiedVariable(qualifiedName);
    return found != nullptr ? *found : unresolved();
}

juce::Value& VariableScopes::getScopeVariable(const juce::String& scope, const juce::String& group,
                                              const juce::String& name)
{
    auto* found = findScopeVariable(scope, group, name);
    return found != nullptr ? *found : unresolved();
}

juce::StringArray VariableScopes::getScopeVariableNames(const juce::String& scope)
{
    if (scope == globalScopeName)
        return globalStore != nullptr ? globalStore->getVariableNames() : juce::StringArray();
    if (auto* tile = findScope(scope))
        return tile->getScopeVariableNames();
    return {};
}

juce::StringPairArray VariableScopes::getScopeNames()
{
    // Keys compare without regard to case; a name met again keeps its place, takes the later id.
    juce::StringPairArray names(true);
    if (auto* centre = views.getCentreScopeView())
        names.addArray(centre->collectTileInfo());
    for (auto* dual : views.getDualScopeViews())
        if (dual != nullptr)
            names.addArray(dual->collectTileInfo());
    return names;
}

juce::StringArray VariableScopes::getScopeVariableList()
{
    juce::StringArray list(globalScopeName);
    if (auto* centre = views.getCentreScopeView())
        list.addArray(centre->getTileList());
    for (auto* dual : views.getDualScopeViews())
        if (dual != nullptr)
            list.addArray(dual->getTileList());
    // "Global" is sorted in with the rest, ignoring case: tiles "Cam2" and "alpha" give alpha,
    // Cam2, Global.
    list.sort(true);
    return list;
}

ScopeTile* VariableScopes::findScope(const juce::String& scopeName)
{
    // The centre view wins when a dual view has a tile of the same name.
    if (auto* centre = views.getCentreScopeView())
        if (auto* tile = centre->findScope(scopeName))
            return tile;
    for (auto* dual : views.getDualScopeViews())
        if (dual != nullptr)
            if (auto* tile = dual->findScope(scopeName))
                return tile;
    return nullptr;
}

juce::Value VariableScopes::resolveQualifiedVariable(const juce::String& qualifiedName)
{
    // The global store is safe from any thread; only tile scopes need the message thread.
    const bool globalScope = qualifiedName.upToFirstOccurrenceOf(":", false, false) == globalScopeName;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (globalScope || mm == nullptr || mm->isThisTheMessageThread())
    {
        // A failed lookup gets a value of its own, made here on the caller's thread.
        auto* found = findQualifiedVariable(qualifiedName);
        return found != nullptr ? juce::Value(*found) : juce::Value();
    }

    auto pending = std::make_shared<PendingLookup>();
    auto token = alive;
    const bool posted = juce::MessageManager::callAsync([pending, token, qualifiedName] {
        std::lock_guard<std::mutex> guard(pending->lock);
        if (pending->abandoned)
            return;
        if (auto* self = token->load())
            if (auto* found = self->findQualifiedVariable(qualifiedName))
                pending->result.referTo(*found);
        // Signalled on failure too, so that a missing tile does not cost the caller the full
        // timeout.
        pending->done.signal();
    });
    if (posted && pending->done.wait(lookupTimeoutMs))
    {
        std::lock_guard<std::mutex> guard(pending->lock);
        return juce::Value(pending->result);
    }
    // Taking the lock waits out a callback already in its lookup. The zero wait then picks up a
    // result that came just after the timeout; otherwise the flag makes a later callback do
    // nothing.
    std::lock_guard<std::mutex> guard(pending->lock);
    if (pending->done.wait(0))
        return juce::Value(pending->result);
    pending->abandoned = true;
    return juce::Value();
}
