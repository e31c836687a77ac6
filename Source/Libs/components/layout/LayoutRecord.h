#pragma once
// The layout record as it is kept in a layout file: reading and checking the file's text, and
// the built-in default layout. No GUI, so the format-only build and the fuzzer reach it.
//
// Root keys: "LayoutFile" (bool), "freestyleMode" (bool), "dualView" (bool), "dualViewNum"
// (int), "mainview" (object: "site", "tools", "centerPanel" {"plugins", "controls"}),
// "freestyle" (a viewport layout), the same view keys followed by "-dualView", and "topPanel"
// (older files). A viewport layout holds up to three arrays: "videoplugins" (tiles, keyed by
// "window"), "gaugeplugins" (gauge frames) and "guiplugins" (plug-in frames).
#include <juce_core/juce_core.h>

namespace layoutrecord
{
// Bounds a tile or frame may take from a file: nothing smaller than a tile's smallest size,
// nothing so large that the owner's size arithmetic could overflow.
constexpr int minimumItemSize = 20;
constexpr int maximumCoordinate = 100000;

struct ReadResult
{
    juce::var record;                 // always an object
    juce::StringArray problems;       // what was wrong with the text, one entry a fault
    bool usedDefault = false;         // the text was no layout at all: the default stands in
};

// The built-in default layout, keys in their written order.
juce::var buildDefaultLayout();

// Parses and checks a layout file's text. Text that is not JSON, not an object, or empty gives
// the default layout; keys of the wrong type are dropped (the readers then take their
// defaults), entries of the item arrays that cannot be read are dropped, and item bounds are
// clamped. Each fault is named in the result.
ReadResult readLayoutText(const juce::String& text);

// Checks a viewport layout in place (the "freestyle", "plugins" and desktop-window objects).
void checkViewportLayout(juce::var& viewport, const juce::String& where, juce::StringArray& problems);

// The view keys of the root, checked as objects: "mainview", "freestyle", "topPanel" and the
// "-dualView" forms.
juce::StringArray viewKeys();
}
