#pragma once
// The text of a device's list replies (events, activity, recording parts): lines of columns
// separated by commas. A reply may be as large as the transfer allows (64 MiB) and be one line;
// both readings take time linear in the text and copy each piece once.
#include <juce_core/juce_core.h>

#include <functional>

namespace listreply
{
// Hands each line to `take`, in order. Lines end with CR LF, LF or CR; the pieces between two
// ends are handed on even when empty, a last piece without an end only when it is not empty.
// `take` returns false to stop there. `cancelled` is asked before each line and every megabyte
// within a long one; once it says yes the reading stops and returns false, else true.
bool forEachLine(const juce::String& text, const std::function<bool()>& cancelled, const std::function<bool(const juce::String&)>& take);

// The columns of a line: every "," separates two (no quoting, empty columns kept), up to
// maxColumns, the last of which then holds the rest of the line with its commas.
juce::StringArray splitColumns(const juce::String& line, int maxColumns);
}
