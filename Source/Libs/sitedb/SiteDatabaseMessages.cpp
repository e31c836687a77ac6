#include "SiteDatabaseMessages.h"
#include "SiteRecord.h"

namespace sitedbmsg
{
juce::var get(const juce::var& object, const juce::Identifier& key)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(key);
    return {};
}

void set(juce::var& object, const juce::Identifier& key, const juce::var& value)
{
    if (auto* o = object.getDynamicObject())
        o->setProperty(key, value);
}

bool isPresent(const juce::var& request, const juce::Identifier& key) { return varIsDefined(get(request, key)); }

bool isNonEmpty(const juce::var& request, const juce::Identifier& key) { return varHasValue(get(request, key)); }

bool isInteger(const juce::var& request, const juce::Identifier& key)
{
    const auto v = get(request, key);
    return v.isInt() || v.isInt64();
}

juce::var makeReply(const juce::var& request)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", responseType);
    o->setProperty("origin", origin);
    o->setProperty("action", get(request, "action"));
    o->setProperty("pid", get(request, "pid"));
    return juce::var(o);
}

void echoIfPresent(juce::var& reply, const juce::var& request, const juce::Identifier& key)
{
    if (isPresent(request, key))
        set(reply, key, get(request, key));
}

void echoIfNonEmpty(juce::var& reply, const juce::var& request, const juce::Identifier& key)
{
    if (isNonEmpty(request, key))
        set(reply, key, get(request, key));
}

juce::var makeChangeNotice(const juce::String& action)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", changedType);
    o->setProperty("origin", origin);
    o->setProperty("action", action);
    return juce::var(o);
}

juce::var cloneObject(const juce::var& object)
{
    if (object.getDynamicObject() == nullptr)
        return juce::var(new juce::DynamicObject());
    return object.clone();
}
} // namespace sitedbmsg
