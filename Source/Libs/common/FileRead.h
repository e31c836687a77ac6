#pragma once
// Reading the files the console keeps for its user (settings, site database, layouts,
// playlists, variables, scripts). Editors on other systems save such files with a UTF-8
// byte-order mark in front of the text; every reader drops it, so a file edited by hand reads
// as the console wrote it.
#include <juce_core/juce_core.h>
#include <functional>

// 3 when the bytes start with the UTF-8 byte-order mark (EF BB BF), else 0.
size_t utf8ByteOrderMarkLength(const void* data, size_t size);

// The whole file without a leading byte-order mark. Fails when it does not exist, is larger
// than maxBytes or cannot be read, with the reason ("it cannot be read (...)") for the caller
// to put after the file's name; the bytes are empty then.
juce::Result readOwnFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes);
// The same as text: UTF-8 where the bytes are valid UTF-8, else each byte as Latin-1.
juce::Result readOwnTextFile(const juce::File& file, juce::String& text, juce::int64 maxBytes);

// Tells the user, in words, that one of these files could not be read and what became of it
// (the reader logs its own line). The console's window shows the texts it is handed; without a
// handler (a test, a tool) nothing more is done. Any thread may report; the handler is called
// on the reporting thread.
void reportUnreadableFile(const juce::String& text);
void setUnreadableFileHandler(std::function<void(const juce::String& text)> handler);
