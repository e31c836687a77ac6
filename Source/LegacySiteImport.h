#pragma once
// Legacy site lists: one "siteinfo.ini" a site, in folders under "TarnWell/sites" of the user's
// application-data folder. Every site is handed on as a "server_add" message for the site
// database, in the group "Stored Image Servers", inside folders named after the legacy ones.
// Nothing is written back.
#include "JuceIncludes.h"
#include <functional>

namespace legacyimport
{
using Broadcast = std::function<void(const juce::var& message)>;

// The text between the first and the second "=" when the line's first piece is the key
// (ignoring case); otherwise empty.
juce::String valueFromLine(const juce::String& line, const juce::String& key);
// Sets the field to valueFromLine when the line's first piece is the key.
void setPropertyFromLine(juce::DynamicObject& site, const juce::String& line, const juce::String& key, const juce::String& field);

// One site file as the site it describes (void, logged, when it is no site file). An enciphered
// password is read only with the legacy salt and pass phrase of the installation's key file;
// without them the site has no password and passwordNotRead (when given) is set.
juce::var readSiteFile(const juce::File& siteFile, const juce::String& folderName, bool* passwordNotRead = nullptr);
// Completes a site as a "server_add" message and hands it on; nothing for a non-object.
void addServer(const juce::var& site, const Broadcast& broadcast);
// Walks "TarnWell/sites" under the root; returns the number of sites handed on. The names of
// sites whose enciphered password could not be read are added to withoutPassword.
int importTarnwellFolder(const juce::File& root, const Broadcast& broadcast, juce::StringArray* withoutPassword = nullptr);
}
