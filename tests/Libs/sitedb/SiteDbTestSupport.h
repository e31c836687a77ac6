#pragma once
// Shared by the site database tests: HOME and the key file in a temp folder, a message thread for
// the database's timer and posted results, and small builders of request objects.
#include "SiteDatabase.h"
#include "StoredPassword.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace sitedbtest
{
inline juce::File asFile(const std::filesystem::path& p) { return juce::File(juce::String(p.string())); }

// {"k": v, ...} from a list of pairs, in order.
inline juce::var object(std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty(k, v);
    return juce::var(o);
}

inline juce::var array(std::initializer_list<juce::var> items) { return juce::var(juce::Array<juce::var>(items)); }

inline juce::var request(const char* action, std::initializer_list<std::pair<const char*, juce::var>> items = {})
{
    auto v = object({ { "type", "SiteDatabase" }, { "origin", "Test" }, { "action", action } });
    for (const auto& [k, value] : items)
        v.getDynamicObject()->setProperty(k, value);
    return v;
}

inline juce::String json(const juce::var& v) { return juce::JSON::toString(v, true); }

inline juce::StringArray keysOf(const juce::var& v)
{
    juce::StringArray keys;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add(p.name.toString());
    return keys;
}

// Collects every message the database hands to its listeners.
struct Recorder : SiteDatabase::Listener
{
    juce::Array<juce::var> messages;
    void siteDatabaseMessage(const juce::var& m) override { messages.add(m); }
    juce::var last() const { return messages.isEmpty() ? juce::var() : messages.getLast(); }
};

// Records the requests handed to the device queries instead of asking devices.
struct FakeQueries : SiteDatabase::AsyncQueryRunner
{
    juce::Array<juce::var>* started;
    explicit FakeQueries(juce::Array<juce::var>* list) : started(list) {}
    void startAsyncQuery(SiteDatabase&, const juce::var& r) override { started->add(r); }
};

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<testsupport::TempDir>("sitedb-home");
        setenv("HOME", (home->path()).c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home->path() / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home->path() / ".local").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home->path() / "Documents").c_str(), 1);
        setInstallationKeyFile(asFile(home->path() / "keys.json"));
        juce::MessageManager::getInstance();
    }
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
        home.reset();
    }
    static const std::filesystem::path& homeFolder() { return instance->home->path(); }
    static Environment* instance;

private:
    std::unique_ptr<testsupport::TempDir> home;
};

inline void pumpMessages(int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
} // namespace sitedbtest
