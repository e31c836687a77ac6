#include "StreetMapServerText.h"

namespace streetmap
{
juce::String joinServerText(const juce::String& address, const juce::String& path)
{
    return address + "/" + path;
}

ServerText splitServerText(const juce::String& text)
{
    juce::StringArray pieces;
    if (text.isNotEmpty())
    {
        int start = 0;
        for (;;)
        {
            const int slash = text.indexOfChar(start, '/');
            if (slash < 0)
            {
                pieces.add(text.substring(start));
                break;
            }
            pieces.add(text.substring(start, slash));
            start = slash + 1;
        }
    }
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
    result.path = path.joinIntoString("/");
    while (result.path.startsWithChar('/'))
        result.path = result.path.substring(1);
    while (result.path.endsWithChar('/'))
        result.path = result.path.dropLastCharacters(1);
    return result;
}
}
