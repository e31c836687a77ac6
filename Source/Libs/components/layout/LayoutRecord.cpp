/*
 * Turns the text of a layout file into a usable record, repairing single values and falling back
 * to the built-in layout only when the text is not a JSON object. readLayoutText parses, then
 * works downwards from the root keys through the views and their item lists to each item's bounds.
 * The checks edit the record in place: a juce::var shares the object or array it holds, so a
 * change made through a copied var reaches the same tree. Each repair adds an entry to problems
 * that names the key or item, and LayoutDocument copies a non-empty file with problems aside
 * before overwriting it.
 */
#include "LayoutRecord.h"
#include "Utilities.h"
#include <cmath>

namespace layoutrecord
{
namespace
{
juce::DynamicObject* object(juce::var& v)
{
    return v.getDynamicObject();
}

juce::var newObject()
{
    return juce::var(new juce::DynamicObject());
}

// A bool is a type of its own in juce::var, so true does not pass, and neither does a numeric
// string such as "200".
bool isNumber(const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

// A number clamped into [low, high] without an out-of-range conversion on the way.
int clampedInt(const juce::var& v, int low, int high)
{
    const double d = (double) v;
    // NaN compares false with 0 and gives low; an infinity gives the bound on its own side. Finite
    // values are limited while still double, because casting one outside the int range is
    // undefined. The cast cuts the fraction, so 10.7 becomes 10.
    if (! std::isfinite(d))
        return d > 0 ? high : low;
    return (int) juce::jlimit((double) low, (double) high, d);
}

// Removes a key whose value has the wrong type, so that later readers find it missing rather than
// malformed. An owner that is not an object is left alone, which lets callers pass values they
// have not tested.
void dropUnless(juce::var& owner, const char* key, bool (*ok)(const juce::var&), const char* wanted, const juce::String& where,
                juce::StringArray& problems)
{
    auto* o = object(owner);
    if (o == nullptr || ! o->hasProperty(key))
        return;
    const auto& value = o->getProperty(key);
    // A JSON null parses to a void var and counts as not set, so it stays without a problem entry.
    if (value.isVoid() || ok(value))
        return;
    problems.add(where + "\"" + key + "\" is not " + wanted);
    o->removeProperty(key);
}

bool isBool(const juce::var& v) { return v.isBool(); }
bool isObject(const juce::var& v) { return v.getDynamicObject() != nullptr; }
bool isArray(const juce::var& v) { return v.isArray(); }
bool isString(const juce::var& v) { return v.isString(); }
bool isInteger(const juce::var& v) { return v.isInt() || v.isInt64(); }
bool isNumeric(const juce::var& v) { return isNumber(v); }

// Position keys of an item: numbers, clamped to what the owner can place; a size below the
// smallest tile is raised to it (a zero-sized cell would never be seen nor be clickable).
void checkBounds(juce::var& entry, const juce::String& where, juce::StringArray& problems)
{
    auto* o = object(entry);
    for (const char* key : { "x", "y", "width", "height" })
    {
        dropUnless(entry, key, isNumeric, "a number", where, problems);
        // A null has to be skipped here: it would convert to 0, and a width or height would then
        // be raised to the minimum size.
        if (! o->hasProperty(key) || o->getProperty(key).isVoid())
            continue;
        const bool isSize = juce::String(key) == "width" || juce::String(key) == "height";
        const auto& value = o->getProperty(key);
        const int low = isSize ? minimumItemSize : -maximumCoordinate;
        const int clamped = clampedInt(value, low, maximumCoordinate);
        // Compared as doubles, so a fraction counts as a change too: an x of 10.5 is reported and
        // stored as 10, while 10.0 stays untouched.
        if ((double) value != (double) clamped)
        {
            // A frame's 0 means "its default size": that stays as it is.
            if (isSize && (double) value == 0.0 && o->hasProperty("action"))
                continue;
            problems.add(where + "\"" + key + "\" " + value.toString() + " clamped to " + juce::String(clamped));
            o->setProperty(key, clamped);
        }
    }
}

void checkItems(juce::var& viewport, const char* key, const juce::String& where, juce::StringArray& problems,
                bool (*typeOk)(const juce::var&), const char* typeWanted)
{
    auto* list = object(viewport)->getProperty(key).getArray();
    if (list == nullptr)
        return;
    // Runs backwards so that removing entry i shifts only entries already checked. The index in a
    // problem text therefore still matches the position in the file.
    for (int i = list->size(); --i >= 0;)
    {
        auto& entry = list->getReference(i);
        const auto entryWhere = where + key + "[" + juce::String(i) + "]: ";
        if (object(entry) == nullptr)
        {
            problems.add(entryWhere + "not an object");
            list->remove(i);
            continue;
        }
        // A missing "type" reads as void, so it also costs the entry its place when a string or
        // integer is required.
        if (! typeOk(entry["type"]))
        {
            problems.add(entryWhere + "\"type\" is not " + typeWanted);
            list->remove(i);
            continue;
        }
        dropUnless(entry, "window", isString, "a string", entryWhere, problems);
        dropUnless(entry, "id", isString, "a string", entryWhere, problems);
        dropUnless(entry, "fullscreen", isBool, "a bool", entryWhere, problems);
        dropUnless(entry, "displayTimeline", isBool, "a bool", entryWhere, problems);
        dropUnless(entry, "settings", isObject, "an object", entryWhere, problems);
        checkBounds(entry, entryWhere, problems);
    }
}

// Expects view to be an object, which readLayoutText tests first. Wrongly typed panes are dropped
// before the code looks inside them.
void checkMainView(juce::var& view, const juce::String& where, juce::StringArray& problems)
{
    dropUnless(view, "site", isObject, "an object", where, problems);
    dropUnless(view, "tools", isObject, "an object", where, problems);
    dropUnless(view, "centerPanel", isObject, "an object", where, problems);
    // An older form keeps the viewport layout as "plugins" beside the panes.
    dropUnless(view, "plugins", isObject, "an object", where, problems);
    if (auto* site = object(view)->getProperty("site").getDynamicObject())
    {
        // Wraps the same reference-counted object, not a copy, so a dropped "width" also
        // disappears from the record.
        juce::var s(site);
        dropUnless(s, "width", isNumeric, "a number", where + "site: ", problems);
    }
    if (auto* tools = object(view)->getProperty("tools").getDynamicObject())
    {
        juce::var t(tools);
        dropUnless(t, "width", isNumeric, "a number", where + "tools: ", problems);
    }
    auto centre = object(view)->getProperty("centerPanel");
    if (object(centre) != nullptr)
    {
        dropUnless(centre, "plugins", isObject, "an object", where + "centerPanel: ", problems);
        dropUnless(centre, "controls", isObject, "an object", where + "centerPanel: ", problems);
        auto plugins = centre["plugins"];
        if (object(plugins) != nullptr)
            checkViewportLayout(plugins, where + "centerPanel: plugins: ", problems);
    }
    auto plugins = object(view)->getProperty("plugins");
    if (object(plugins) != nullptr)
        checkViewportLayout(plugins, where + "plugins: ", problems);
}
} // namespace

juce::StringArray viewKeys()
{
    return { "mainview", "freestyle", "topPanel", "mainview-dualView", "freestyle-dualView" };
}

// Builds a fresh tree on each call, so changing one record cannot alter another default.
juce::var buildDefaultLayout()
{
    auto root = newObject();
    auto* r = object(root);
    r->setProperty("LayoutFile", true);

    auto site = newObject();
    object(site)->setProperty("width", 200);
    auto centre = newObject();
    object(centre)->setProperty("plugins", newObject());
    auto tools = newObject();
    object(tools)->setProperty("width", 320);
    object(tools)->setProperty("Display Objects", 300);
    object(tools)->setProperty("Events", 160);
    object(tools)->setProperty("Playlist", 300);
    auto mainview = newObject();
    object(mainview)->setProperty("site", site);
    object(mainview)->setProperty("centerPanel", centre);
    object(mainview)->setProperty("tools", tools);
    r->setProperty("mainview", mainview);

    r->setProperty("freestyleMode", false);
    auto freestyle = newObject();
    // A void list passes the checks as not set: dropUnless keeps it and checkItems finds no array
    // to walk.
    object(freestyle)->setProperty("videoplugins", juce::var());
    r->setProperty("freestyle", freestyle);
    return root;
}

void checkViewportLayout(juce::var& viewport, const juce::String& where, juce::StringArray& problems)
{
    if (object(viewport) == nullptr)
        return;
    for (const char* key : { "videoplugins", "gaugeplugins", "guiplugins" })
        dropUnless(viewport, key, isArray, "an array", where, problems);
    // Video items need a string type and frames an integer one, so a frame type written as 8.0 is
    // a double and is removed. Gauge items are accepted with any type or none, which is why their
    // wanted text is empty and never shown.
    checkItems(viewport, "videoplugins", where, problems, isString, "a string");
    checkItems(viewport, "gaugeplugins", where, problems, [](const juce::var&) { return true; }, "");
    checkItems(viewport, "guiplugins", where, problems, isInteger, "an integer");
}

ReadResult readLayoutText(const juce::String& text)
{
    ReadResult result;
    juce::var parsed;
    // The tests form one chain, so at most one reason is recorded, and parsed is only examined
    // after parsing succeeded.
    if (text.trim().isEmpty())
        result.problems.add("the file is empty");
    else if (const auto outcome = parseUntrustedJson(text, parsed); outcome.failed())
        result.problems.add("not JSON (" + outcome.getErrorMessage() + ")");
    else if (object(parsed) == nullptr)
        result.problems.add("not a JSON object");

    // Only these whole-file failures set usedDefault here. Problems found further down leave the
    // user's record in use with the bad parts removed or clamped.
    if (! result.problems.isEmpty())
    {
        result.record = buildDefaultLayout();
        result.usedDefault = true;
        return result;
    }

    result.record = parsed;
    auto& root = result.record;
    for (const char* key : { "LayoutFile", "freestyleMode", "dualView" })
        dropUnless(root, key, isBool, "a bool", {}, result.problems);
    dropUnless(root, "dualViewNum", isInteger, "an integer", {}, result.problems);

    for (const auto& key : viewKeys())
    {
        dropUnless(root, key.toRawUTF8(), isObject, "an object", {}, result.problems);
        auto view = object(root)->getProperty(key);
        if (object(view) == nullptr)
            continue;
        // The prefix also catches "freestyle-dualView", whose item lists sit directly in the view.
        // The other keys, "topPanel" included, are checked as views with panes.
        if (key.startsWith("freestyle"))
            checkViewportLayout(view, key + ": ", result.problems);
        else
            checkMainView(view, key + ": ", result.problems);
    }
    return result;
}
}
