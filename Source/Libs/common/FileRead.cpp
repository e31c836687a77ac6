#include "FileRead.h"
#include "Utilities.h"
#include <mutex>

namespace
{
juce::String tooLarge(juce::int64 maxBytes)
{
    return maxBytes >= 1024 * 1024 ? "it is larger than " + juce::String(maxBytes / (1024 * 1024)) + " MiB"
                                   : "it is larger than " + juce::String(maxBytes) + " bytes";
}
} // namespace

size_t utf8ByteOrderMarkLength(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    return size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
}

juce::Result readOwnFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes)
{
    bytes.reset();
    if (file.isDirectory())
        return juce::Result::fail("it is a folder");
    if (! file.existsAsFile())
        return juce::Result::fail("it does not exist");
    if (file.getSize() > maxBytes)
        return juce::Result::fail(tooLarge(maxBytes));
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return juce::Result::fail("it cannot be read (" + in.getStatus().getErrorMessage() + ")");
    // Read to the end, not to the size seen before: a file may change between the two.
    in.readIntoMemoryBlock(bytes, (ssize_t) maxBytes + 1);
    if ((juce::int64) bytes.getSize() > maxBytes)
    {
        bytes.reset();
        return juce::Result::fail(tooLarge(maxBytes));
    }
    if (const auto mark = utf8ByteOrderMarkLength(bytes.getData(), bytes.getSize()); mark > 0)
        bytes.removeSection(0, mark);
    return juce::Result::ok();
}

juce::Result readOwnTextFile(const juce::File& file, juce::String& text, juce::int64 maxBytes)
{
    text = {};
    juce::MemoryBlock bytes;
    const auto read = readOwnFile(file, bytes, maxBytes);
    if (read.wasOk())
        text = textFromBytes(bytes.getData(), bytes.getSize());
    return read;
}

namespace
{
std::mutex handlerLock;
std::function<void(const juce::String&)>& unreadableFileHandler()
{
    static std::function<void(const juce::String&)> handler;
    return handler;
}
} // namespace

void reportUnreadableFile(const juce::String& text)
{
    const std::lock_guard<std::mutex> held(handlerLock);
    if (auto& handler = unreadableFileHandler())
        handler(text);
}

void setUnreadableFileHandler(std::function<void(const juce::String& text)> handler)
{
    const std::lock_guard<std::mutex> held(handlerLock);
    unreadableFileHandler() = std::move(handler);
}
