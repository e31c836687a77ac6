#include "UserFolders.h"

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
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("BrackmooreTarnwell");
}
