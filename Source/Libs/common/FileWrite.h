#pragma once
#include <juce_core/juce_core.h>
#include <sys/types.h>

// Writes the whole content to a temporary file beside the target, flushes it to disk and
// renames it over the target, so a failed write never leaves a half-written file behind.
// With replaceExisting false an existing target is kept and the call fails.
juce::Result writeFileAtomically(const juce::File& target, const void* data, size_t size,
                                 mode_t mode = 0644, bool replaceExisting = true);
juce::Result writeTextFileAtomically(const juce::File& target, const juce::String& text, mode_t mode = 0644);

// Copies a file that exists but could not be read aside as "<name>.<yyyymmdd-hhmmss>.bak"
// before anything overwrites it. Returns the copy, or a null File when nothing was copied.
juce::File copyAsideAsBackup(const juce::File& file);
