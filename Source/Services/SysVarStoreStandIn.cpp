#include "SysVarStoreStandIn.h"
#include "FileWrite.h"
#include "Logging.h"

SysVarStoreVer2* theGlobalStore = nullptr;

SysVarStoreVer2::SysVarStoreVer2(juce::Component* o) : owner(o)
{
    addActionListener(this);
}

SysVarStoreVer2::~SysVarStoreVer2()
{
    removeAllActionListeners();
    logPrintf("~SysVarStoreVer2");
}

juce::Value& SysVarStoreVer2::getGlobalVariable(const juce::String& name)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto& slot = values[name];
    if (slot == nullptr)
    {
        slot = std::make_unique<juce::Value>();
        order.add(name);
    }
    return *slot;
}

void SysVarStoreVer2::setVariable(const juce::String& name, const juce::var& value)
{
    auto& v = getGlobalVariable(name);
    if (v.getValue() != value)
        v.setValue(value);
}

juce::var SysVarStoreVer2::getVariable(const juce::String& name)
{
    return getGlobalVariable(name).getValue();
}

juce::StringArray SysVarStoreVer2::getVariableNames()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return order;
}

juce::String SysVarStoreVer2::dumpVariables(int)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    juce::String dump;
    for (const auto& name : order)
        if (name != "Internal Variables")
            dump << name << " = " << values[name]->getValue().toString() << "\n";
    return dump;
}

void SysVarStoreVer2::actionListenerCallback(const juce::String& message)
{
    const auto m = juce::JSON::parse(message);
    if (m["type"].toString() == "ScriptChange" && m["action"].toString() == "setValue")
        setVariable(m["name"].toString(), m["value"].toString());
}

StoreUser::StoreUser(const juce::File& f) : file(f)
{
    document = juce::JSON::parse(file.loadFileAsString());
    if (theGlobalStore != nullptr)
        if (auto* object = document.getDynamicObject())
            for (const auto& p : object->getProperties())
                theGlobalStore->setVariable(p.name.toString(), p.value["value"]);
}

StoreUser::~StoreUser()
{
    // A file that is there but unreadable is left alone rather than replaced by an empty list.
    if (file.existsAsFile() && ! document.isObject())
        return;
    if (! document.isObject())
        document = juce::var(new juce::DynamicObject());
    if (file.getParentDirectory().isDirectory())
    {
        const auto written = writeTextFileAtomically(file, juce::JSON::toString(document, false));
        if (written.failed())
            logPrintf("StoreUser: %s", written.getErrorMessage().toRawUTF8());
    }
}
