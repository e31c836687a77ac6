#pragma once
// Reading a file a path names: the files the console keeps for its user (settings, site
// database, layouts, playlists, variables, scripts) and those the user or a peer names
// (recordings, sounds, track maps). Only regular files are read: a named pipe would hold the
// reader until some other program opened its other end, a device such as /dev/zero never ends,
// and a socket is no file at all; a link to any of them is the same. Editors on other systems
// save text files with a UTF-8 byte-order mark in front; every reader of the console's own
// files drops it, so a file edited by hand reads as the console wrote it.
#include <juce_core/juce_core.h>
#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// What a reader asks of a file beyond its being a regular file.
struct RegularFileRules
{
    // The last name of the path may be a symbolic link to a regular file.
    bool followLinks = true;
    // The file is this user's and no one else may read or change it (key material, tokens).
    bool ownerOnly = false;
};

// A regular file open for reading; closed with the object, which owns the descriptor.
class RegularFile
{
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens the path for reading when it names a regular file that keeps the rules. What it
    // names is looked at before it is opened, so a device is never opened; the opening itself
    // does not wait (a pipe put in the file's place meanwhile is opened without waiting for a
    // writer, and then refused), and what was opened is checked again. A regular file that
    // another program holds a lease on (a file server's client) is waited for as the kernel
    // has it: until that program lets go, 45 s at most. On failure the reason is given in
    // words to put after the file's name ("it is not a regular file (a named pipe)").
    juce::Result open(const char* path, const RegularFileRules& rules = {});
    juce::Result open(const juce::File& file, const RegularFileRules& rules = {});

    bool isOpen() const { return fd >= 0; }
    int descriptor() const { return fd; }
    // What the file was when it was opened.
    const struct stat& info() const { return status; }
    juce::int64 size() const { return (juce::int64) status.st_size; }
    // Up to `count` bytes from the current position (a short count only at the end); -1 on an
    // error.
    juce::int64 read(void* buffer, size_t count);
    // Hands the descriptor to the caller, who closes it.
    int release();
    void close();

private:
    int fd = -1;
    struct stat status {};
};

// A stream over a regular file (see RegularFile), for readers that take their input piece by
// piece; its length is the file's size when opened.
class RegularFileInputStream : public juce::InputStream
{
public:
    explicit RegularFileInputStream(RegularFile opened);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    RegularFile file;
    juce::int64 position = 0;
    bool failed = false;
};

// 3 when the bytes start with the UTF-8 byte-order mark (EF BB BF), else 0.
size_t utf8ByteOrderMarkLength(const void* data, size_t size);

// The whole file without a leading byte-order mark. Fails when it is no regular file (or breaks
// the rules), is larger than maxBytes or cannot be read, with the reason ("it cannot be read
// (...)") for the caller to put after the file's name; the bytes are empty then.
juce::Result readOwnFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes,
                         const RegularFileRules& rules = {});
// The same as text: UTF-8 where the bytes are valid UTF-8, else each byte as Latin-1.
juce::Result readOwnTextFile(const juce::File& file, juce::String& text, juce::int64 maxBytes,
                             const RegularFileRules& rules = {});
// The whole file as it is (no byte-order mark dropped), for files of other formats.
juce::Result readRegularFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes,
                             const RegularFileRules& rules = {});

// Whether the path names a regular file (through a link), looked at without opening it: for
// lists offered to choose from.
bool isRegularFile(const juce::File& file);

// The filter of a list offered to choose from: folders, and the regular files whose names match
// the patterns (no named pipes, devices or sockets, which no reader takes).
class RegularFileFilter : public juce::WildcardFileFilter
{
public:
    using juce::WildcardFileFilter::WildcardFileFilter;
    bool isFileSuitable(const juce::File& file) const override;
};

// Tells the user, in words, that one of these files could not be read and what became of it
// (the reader logs its own line). The console's window shows the texts it is handed; without a
// handler (a test, a tool) nothing more is done. Any thread may report; the handler is called
// on the reporting thread.
void reportUnreadableFile(const juce::String& text);
void setUnreadableFileHandler(std::function<void(const juce::String& text)> handler);
