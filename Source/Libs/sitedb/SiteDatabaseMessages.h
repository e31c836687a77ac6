#pragma once
// The envelopes of the site database's messages and the presence tests its handlers apply
// to request keys.
#include <juce_core/juce_core.h>

namespace sitedbmsg
{
inline constexpr const char* requestType = "SiteDatabase";
inline constexpr const char* responseType = "SiteDatabase_Response";
inline constexpr const char* changedType = "SiteDatabaseChanged";
inline constexpr const char* origin = "SiteDatabase";

// Any value but void and undefined (also 0, false and the empty text).
bool isPresent(const juce::var& request, const juce::Identifier& key);
// A non-empty text, any number, boolean or array, or a non-null object.
bool isNonEmpty(const juce::var& request, const juce::Identifier& key);
// An integer value (int or int64).
bool isInteger(const juce::var& request, const juce::Identifier& key);

// A new reply object with "type", "origin", "action" and "pid" (copied unconditionally) set.
juce::var makeReply(const juce::var& request);
// Copies the key into the reply when present / non-empty in the request.
void echoIfPresent(juce::var& reply, const juce::var& request, const juce::Identifier& key);
void echoIfNonEmpty(juce::var& reply, const juce::var& request, const juce::Identifier& key);
// {"type": "SiteDatabaseChanged", "origin": "SiteDatabase", "action": action}
juce::var makeChangeNotice(const juce::String& action);

// Reads a key of an object var; anything that is not an object reads every key as void.
juce::var get(const juce::var& object, const juce::Identifier& key);
void set(juce::var& object, const juce::Identifier& key, const juce::var& value);
// A deep copy of an object's properties into a new object (arrays and nested objects copied).
juce::var cloneObject(const juce::var& object);
} // namespace sitedbmsg
