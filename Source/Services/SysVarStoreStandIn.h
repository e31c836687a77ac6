#pragma once
// Stand-in for the system variable store and the non-volatile variable document
// (the real ones come with the sysvars library): only what start-up and shutdown use.
#include "JuceIncludes.h"
#include <map>
#include <mutex>

class SysVarStoreVer2 : public juce::ActionBroadcaster, private juce::ActionListener
{
public:
    explicit SysVarStoreVer2(juce::Component* owner);
    ~SysVarStoreVer2() override;

    // The variable's bound value, created empty when missing.
    juce::Value& getGlobalVariable(const juce::String& name);
    void setVariable(const juce::String& name, const juce::var& value);
    juce::var getVariable(const juce::String& name);
    juce::StringArray getVariableNames();
    juce::String dumpVariables(int mode);

private:
    void actionListenerCallback(const juce::String& message) override;

    juce::Component* owner;
    std::recursive_mutex lock;
    juce::StringArray order;
    std::map<juce::String, std::unique_ptr<juce::Value>> values;
};

// Loads "NonVolVar.json" into the global store and writes it back when it goes.
class StoreUser
{
public:
    explicit StoreUser(const juce::File& file);
    ~StoreUser();

private:
    juce::File file;
    juce::var document;
};

// Null whenever the store does not exist.
extern SysVarStoreVer2* theGlobalStore;
