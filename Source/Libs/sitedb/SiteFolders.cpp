#include "SiteFolders.h"
#include "SiteRecord.h"
#include "Utilities.h"

#include <cmath>
#include <limits>

namespace
{
juce::var key(const juce::var& object, const char* name)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(juce::Identifier(name));
    return {};
}

// Zoom and offsets are held as 32-bit floats; a value from outside that does not fit is held
// to the float range rather than converted into undefined behaviour.
float toFloat(const juce::var& v)
{
    const double d = (double) v;
    if (std::isnan(d))
        return 0.0f;
    return (float) juce::jlimit(-(double) std::numeric_limits<float>::max(), (double) std::numeric_limits<float>::max(), d);
}

juce::var arrayOrNull(const juce::Array<juce::var>& items)
{
    return items.isEmpty() ? juce::var() : juce::var(items);
}
} // namespace

FolderRecord::FolderRecord() : id(makeRandomString()) {}

juce::var FolderRecord::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty("name", name);
    o->setProperty("id", id);
    o->setProperty("folderId", folderId);
    return juce::var(o);
}

void FolderRecord::fromVar(const juce::var& stored)
{
    name = key(stored, "name").toString();
    id = key(stored, "id").toString();
    folderId = key(stored, "folderId").toString();
}

juce::var StoredPtzPreset::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty("preset", preset);
    o->setProperty("zoom", (double) zoom);
    o->setProperty("offsetX", (double) offsetX);
    o->setProperty("offsetY", (double) offsetY);
    return juce::var(o);
}

juce::var StoredPtzPreset::toPtzVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty("preset", preset);
    o->setProperty("z", (double) zoom);
    o->setProperty("x", (double) offsetX);
    o->setProperty("y", (double) offsetY);
    return juce::var(o);
}

void StoredPtzPreset::setFromPtz(const juce::var& ptz)
{
    zoom = toFloat(key(ptz, "z"));
    offsetX = toFloat(key(ptz, "x"));
    offsetY = toFloat(key(ptz, "y"));
}

void StoredPtzChannel::fromVar(const juce::var& stored)
{
    alias_camera_num = varToInt(key(stored, "alias_camera_num"));
    if (auto* items = key(stored, "presets").getArray())
        for (const auto& item : *items)
        {
            auto* p = presets.add(new StoredPtzPreset(varToInt(key(item, "preset"))));
            p->zoom = toFloat(key(item, "zoom"));
            p->offsetX = toFloat(key(item, "offsetX"));
            p->offsetY = toFloat(key(item, "offsetY"));
            p->isSet = true;
        }
}

juce::var StoredPtzChannel::toVar() const
{
    juce::Array<juce::var> items;
    for (auto* p : presets)
        items.add(p->toVar());
    auto* o = new juce::DynamicObject();
    o->setProperty("alias_camera_num", alias_camera_num);
    o->setProperty("presets", arrayOrNull(items));
    return juce::var(o);
}

juce::var StoredPtzChannel::findPreset(const juce::var& request) const
{
    const int number = varToInt(key(request, "preset"));
    for (auto* p : presets)
        if (p->preset == number)
            return p->toPtzVar();
    return {};
}

void StoredPtzChannel::setPreset(const juce::var& request)
{
    const auto param = key(request, "param");
    const int number = varToInt(key(param, "preset"));
    StoredPtzPreset* target = nullptr;
    for (auto* p : presets)
        if (p->preset == number)
        {
            target = p;
            break;
        }
    if (target == nullptr)
        target = presets.add(new StoredPtzPreset(number));
    target->setFromPtz(param);
    target->isSet = true;
}

bool StoredPtzChannel::hasSetPreset() const
{
    for (auto* p : presets)
        if (p->isSet)
            return true;
    return false;
}

void StoredPtzEntry::fromVar(const juce::var& stored)
{
    site_id = key(stored, "site_id").toString();
    if (auto* items = key(stored, "channels").getArray())
        for (const auto& item : *items)
            channels.add(new StoredPtzChannel())->fromVar(item);
}

juce::var StoredPtzEntry::toVar() const
{
    juce::Array<juce::var> items;
    for (auto* c : channels)
        items.add(c->toVar());
    auto* o = new juce::DynamicObject();
    o->setProperty("site_id", site_id);
    o->setProperty("channels", arrayOrNull(items));
    return juce::var(o);
}

juce::var StoredPtzEntry::findChannel(const juce::var& request) const
{
    const int camera = varToInt(key(request, "camera_alias"));
    for (auto* c : channels)
        if (c->alias_camera_num == camera)
            return c->findPreset(request);
    return {};
}

void StoredPtzEntry::setPreset(const juce::var& request)
{
    const int camera = varToInt(key(request, "camera_alias"));
    for (auto* c : channels)
        if (c->alias_camera_num == camera)
        {
            c->setPreset(request);
            return;
        }
    channels.add(new StoredPtzChannel(camera))->setPreset(request);
}

bool StoredPtzEntry::hasSetPreset() const
{
    for (auto* c : channels)
        if (c->hasSetPreset())
            return true;
    return false;
}
