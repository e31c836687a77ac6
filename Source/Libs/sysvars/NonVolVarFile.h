#pragma once
#include "JuceIncludes.h"

class SysVarStoreVer2;

// The file "NonVolVar.json": {"Variables": [{"Name", "Value", "Unit"}, ...]}.
namespace nonvolvar
{
constexpr const char* fileName = "NonVolVar.json";

// {"Variables": [...]} from the store, in its order; variables with an empty name are left
// out (and logged).
juce::var buildVariablesVar(SysVarStoreVer2& store);

// Calls apply(name, value, unit) for every element of a parsed file, in array order.
// Missing keys and non-object elements give empty texts; numbers become their text.
void forEachVariable(const juce::var& parsed, const std::function<void(const juce::String&, const juce::String&,
                                                                            const juce::String&)>& apply);

// Parses the file's bytes (UTF-8, an optional signature skipped; stray bytes read as Latin-1).
juce::Result parseText(const char* bytes, size_t size, juce::var& parsed);

// Reads and parses the file. Fails for a file that is missing or does not parse; a file that
// parses but has no "Variables" array loads nothing and succeeds.
juce::Result readFile(const juce::File& file, juce::var& parsed);

// Copies a file that exists but does not parse aside as "<name>.<yyyymmdd-hhmmss>.bak".
// Returns the copy, or File() when none was needed or made.
juce::File preserveUnreadableFile(const juce::File& file);

// Writes the store's variables (multi-line JSON, UTF-8 without signature) through a temporary
// file that is synced and renamed over the old one. Fails, leaving the old file as it was, when either step fails.
juce::Result writeFile(const juce::File& file, SysVarStoreVer2& store);
}
