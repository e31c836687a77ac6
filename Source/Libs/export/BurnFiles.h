#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// A read-only handle on a file that is to be burned or copied. It is opened once and read by
// position, so the image writer can read it while another program still writes the file. The
// size is taken when the file is opened: a file that grows later is read up to that size.
class BurnFileStream
{
public:
    // None when the file does not exist or cannot be read; the file is never created.
    static std::unique_ptr<BurnFileStream> open(const juce::String& path);
    ~BurnFileStream();

    BurnFileStream(const BurnFileStream&) = delete;
    BurnFileStream& operator=(const BurnFileStream&) = delete;

    int64_t size() const { return bytes; }
    // Bytes read at that position; 0 at the end, -1 on a read failure.
    int64_t readAt(int64_t position, void* buffer, size_t count) const;
    // A descriptor of its own on the same open file (the caller closes it); -1 on failure.
    int duplicateDescriptor() const;

private:
    BurnFileStream(int fd, int64_t size) : descriptor(fd), bytes(size) {}
    int descriptor = -1;
    int64_t bytes = 0;
};

// One node of the material to burn: a file, a folder tree or an empty directory entry.
class FileBaseObject
{
public:
    explicit FileBaseObject(const juce::String& fullPath) : path(fullPath) {}
    virtual ~FileBaseObject() = default;

    // The text after the last separator of the path; the whole path when it holds none.
    virtual juce::String getName() const;
    // Space on the disc in bytes, rounded as the burn dialog's capacity check expects.
    virtual uint64_t getSizeOnDisc() const = 0;
    virtual bool isFile() const = 0;
    virtual bool isDir() const = 0;
    virtual bool isTree() const = 0;

    juce::String path;

    JUCE_LEAK_DETECTOR(FileBaseObject)
};

class FileObject : public FileBaseObject
{
public:
    using FileBaseObject::FileBaseObject;

    // Whole 2048-byte sectors plus one; 0 for an empty or unreadable file.
    uint64_t getSizeOnDisc() const override;
    bool isFile() const override { return true; }
    bool isDir() const override { return false; }
    bool isTree() const override { return false; }

    // Opened on the first call and kept; none when the file cannot be opened, and then the
    // next call tries again.
    BurnFileStream* getStream();

    std::unique_ptr<BurnFileStream> stream;
};

class DirObject : public FileBaseObject
{
public:
    using FileBaseObject::FileBaseObject;

    uint64_t getSizeOnDisc() const override { return 0; }
    bool isFile() const override { return false; }
    bool isDir() const override { return true; }
    bool isTree() const override { return false; }

    juce::OwnedArray<FileBaseObject> folders, files;
};

// A folder taken whole. The constructor lists the folder one level deep: its sub-folders as
// directory entries and its regular files as file nodes, in the order the file system gives.
class TreeObject : public FileBaseObject
{
public:
    explicit TreeObject(const juce::String& fullPath);

    // Only the folder's direct files count, although the whole tree is burned.
    uint64_t getSizeOnDisc() const override;
    bool isFile() const override { return false; }
    bool isDir() const override { return false; }
    bool isTree() const override { return true; }

    juce::OwnedArray<FileBaseObject> folders, files;
};

// The sector estimate of a byte count: size with its low 11 bits cleared plus one sector.
uint64_t sizeOnDiscForBytes(uint64_t bytes);
