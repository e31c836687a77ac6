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
// What an import of "TarnWell/sites" under a root hands on, read in one go: the messages for the
// site database in their order, the number of site files, the names of sites whose enciphered
// password could not be read, and what the walk left out ("path: reason": links, which are never
// followed, and folders it could not read). It reads the disc: make it off the message thread.
struct ImportPlan
{
    juce::Array<juce::var> messages;
    int count = 0;
    juce::StringArray withoutPassword, leftOut;
};
ImportPlan planTarnwellImport(const juce::File& root);
// The plan made and handed on at once; returns the number of sites handed on. The names of
// sites whose enciphered password could not be read are added to withoutPassword.
int importTarnwellFolder(const juce::File& root, const Broadcast& broadcast, juce::StringArray* withoutPassword = nullptr);
}
