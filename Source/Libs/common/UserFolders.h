#pragma once
#include <juce_core/juce_core.h>

// Every file of the console lives in this folder of the user's documents folder.
inline constexpr const char* userFolderName = "BrackmooreTarnwell_v2";

juce::File getDocumentsFolder();
juce::File getUserFolder();
// "BrackmooreTarnwell_v2" + separator + name: the form the console stores, relative to the documents folder.
juce::String userFolderRelativePath(const juce::String& fileName);
// A stored path: relative ones are taken from the documents folder, absolute ones stand as they are.
juce::File resolveDocumentsPath(const juce::String& path);
// Per-installation configuration that is not a document (key material, the control token):
// "BrackmooreTarnwell" in $XDG_CONFIG_HOME when that is set to an absolute path, else in
// ~/.config.
juce::File getInstallationConfigFolder();
// Where the folder was before it followed $XDG_CONFIG_HOME: ~/.config/BrackmooreTarnwell.
juce::File getFormerInstallationConfigFolder();
// The name of the key file in that folder: the only key to the stored passwords.
inline constexpr const char* installationKeyFileName = "installation-keys.json";
