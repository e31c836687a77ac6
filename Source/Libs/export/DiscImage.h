#pragma once
#include "BurnFiles.h"
#include "ExportedMedia.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace burn
{
struct burn_source;
}

// A disc image being generated: ISO 9660 with Joliet names, and Rock Ridge so that the replay
// tool keeps its permissions where the disc is mounted on Linux. The image reads the files
// from disk while it is consumed; nothing is copied beforehand.
class DiscImage
{
public:
    explicit DiscImage(burn::burn_source* generated) : source(generated) {}
    ~DiscImage();

    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    // The stream for the disc writer; this object keeps its own reference.
    burn::burn_source* stream() const { return source; }
    uint64_t size() const;

    // Writes the whole image into a file (a temporary file beside it that replaces the target
    // at the end), reporting progress 0..1. A cancel, a full or read-only target and a short
    // image fail and leave no target behind. The image can be consumed once.
    juce::Result writeToFile(const juce::File& target, const std::function<void(double)>& progress = {},
                             const std::atomic<bool>* cancelRequested = nullptr);

    // Ends the generation early; called by the destructor when the image was not consumed.
    void cancel();
    void markConsumed() { consumed = true; }

private:
    burn::burn_source* source = nullptr;
    bool consumed = false;
};

struct DiscImageRequest
{
    juce::String volumeName;                     // passed on unchanged, also when empty
    bool exportLayout = false;                   // files and folders other than "player" go under "dload"
    juce::OwnedArray<FileBaseObject>* nodes = nullptr;
    const std::atomic<bool>* cancelRequested = nullptr;
    std::function<void(const juce::String&)> postStatus;
    // Called on the building thread with each thing a folder tree leaves off the disc ("path:
    // reason": a folder that cannot be read, a link, which is kept as a link and not followed).
    std::function<void(const juce::String&)> leftOut;
    // The console's own files stay off the disc when a folder tree holds them (they are left
    // out, and named).
    ExportedMedia::PrivateFiles privateFiles = ExportedMedia::PrivateFiles::ofThisConsole();
};

// Builds the image of the nodes in order. Statuses: "Creating File System...", one
// "Adding \"name\" to file system..." per node, "Failed Adding \"name\" to file system..." when
// an add fails (two files of one name in a folder), "User Canceled!" after every node once a
// cancel was seen (the build then fails), "Create Image Failed!". A file node whose file cannot
// be opened is skipped without a status. None on failure.
std::unique_ptr<DiscImage> createFileSystemImage(const DiscImageRequest& request);
