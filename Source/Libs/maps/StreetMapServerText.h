#pragma once
// The street-map editor's one "Server" field: the tile server's address and path as one text
// ("https://tiles.example/osm" is the address "https://tiles.example" and the path "osm").
#include <juce_core/juce_core.h>

namespace streetmap
{
// The field's text for an address and a path: the address, "/", the path.
juce::String joinServerText(const juce::String& address, const juce::String& path);

struct ServerText
{
    juce::String address;   // scheme, "//" and host (with port); empty when the text names none
    juce::String path;      // without leading or trailing "/"
};
// Splits at every "/" (empty pieces between two slashes count). With at least three pieces:
// a first piece "http:" or "https:" is the scheme of the host in the third; any other first
// piece is a host typed without a scheme, taken as "http://" + that piece. Fewer pieces give an
// empty address and path.
ServerText splitServerText(const juce::String& text);
}
