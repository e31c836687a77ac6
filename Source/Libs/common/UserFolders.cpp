#include "UserFolders.h"

#include <cstdlib>

juce::File getDocumentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

juce::File getUserFolder()
{
    return getDocumentsFolder().getChildFile(userFolderName);
}

juce::String userFolderRelativePath(const juce::String& fileName)
{
    return juce::String(userFolderName) + juce::File::getSeparatorString() + fileName;
}

juce::File resolveDocumentsPath(const juce::String& path)
{
    return getDocumentsFolder().getChildFile(path);
}

juce::File getInstallationConfigFolder()
{
    // The framework's user configuration folder is ~/.config whatever the variable says.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/')
        return juce::File(juce::String::fromUTF8(configHome)).getChildFile("BrackmooreTarnwell");
    return getFormerInstallationConfigFolder();
}

juce::File getFormerInstallationConfigFolder()
{
    return juce::File("~/.config").getChildFile("BrackmooreTarnwell");
}
