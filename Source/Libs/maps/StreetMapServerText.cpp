/*
 * Joins a tile server's address and path into one text and takes such a text apart again at its
 * slashes.
 */
#include "StreetMapServerText.h"
#include "Utilities.h"

namespace streetmap
{
juce::String joinServerText(const juce::String& address, const juce::String& path)
{
    return address + "/" + path;
}

ServerText splitServerText(const juce::String& text)
{
    const auto pieces = splitAtEvery(text, '/');
    ServerText result;
    if (pieces.size() < 3)
        return result;

    int pathFrom = 0;
    if (pieces[0] == "http:" || pieces[0] == "https:")
    {
        result.address = pieces[0] + "//" + pieces[1] + pieces[2];
        pathFrom = 3;
    }
    else
    {
        result.address = "http://" + pieces[0];
        pathFrom = 1;
    }
    juce::StringArray path;
    for (int i = pathFrom; i < pieces.size(); ++i)
        path.add(pieces[i]);
    result.path = path.joinIntoString("/").trimCharactersAtStart("/").trimCharactersAtEnd("/");
    return result;
}
}
