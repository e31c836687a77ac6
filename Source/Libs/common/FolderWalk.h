#pragma once
#include <juce_core/juce_core.h>

#include <functional>

// The one walk of folders every part of the system uses. It follows no symbolic links (a link
// that points back up would make the walk endless, and one that points elsewhere would take
// files the user never chose), goes on past a folder it cannot read, and says what it left
// out, so that the caller can tell the user. It touches the disc: run it off the message thread.
struct FolderWalkOptions
{
    bool recursive = true;
    bool includeFiles = true;
    // Folders are listed too (before what they hold).
    bool includeFolders = false;
    // Dot-names are left out without a word when false; they are not "left out" for the user.
    bool includeHidden = true;
    // Files whose names match (without regard to case); "*" for all. Folders are always walked.
    juce::String pattern = "*";
    // Folders deeper than this below the start are not opened (and are reported).
    int maximumDepth = 64;
    // Asked between entries; the walk ends early when it returns true.
    std::function<bool()> shouldStop;
};

struct FolderWalkResult
{
    // In the order the file system lists them, depth first: a folder's content follows the
    // folder's own entry.
    juce::Array<juce::File> files;
    juce::Array<juce::File> folders;
    // One line per thing left out: "path: reason" (a folder that could not be read, a symbolic
    // link that was not followed, a folder nested too deeply, a named pipe, device or socket
    // among the files asked for).
    juce::StringArray leftOut;
    bool stopped = false;
};

FolderWalkResult walkFolder(const juce::File& root, const FolderWalkOptions& options = {});

// What a walk left out, for a dialog: the count and the first few lines.
juce::String describeLeftOut(const juce::StringArray& leftOut, int linesShown = 8);
