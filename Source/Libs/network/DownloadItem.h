#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>

struct PartitionFile;

// One entry of a download dialog's list: what to fetch, where to put it, and the transfer's
// progress. The dialog owns the items; the download and get objects read and update them in
// place. Counters and flags that another thread polls are atomic.
struct DownloadItem
{
    juce::String uid;
    juce::String swVersion;
    juce::String path;        // recorded file on the device (raw downloads)
    juce::String folder;      // local folder
    juce::String name;        // local file name, or partition base name of the replay kinds
    juce::String url;         // device address
    juce::String user, password;
    juce::String status;
    juce::String camera;
    juce::String siteId;
    juce::String cameraId;    // local file name of a raw item fetched through the device proxy
    std::atomic<int> httpStatus { 0 };
    bool proxy = false;
    bool https = false;
    bool legacy = false;
    std::FILE* file = nullptr;
    std::atomic<int> expectedSize { 0 };
    std::atomic<int> receivedSize { 0 };
    std::atomic<int> busy { 0 };
    std::atomic<int> abort { 0 };
    PartitionFile* writer = nullptr;
    int startTime = 0;
    int duration = 0;
    std::atomic<int> lastPacketTime { 0 };
    int skip = 0;
    // Of the replay kinds: whether what arrived of an item that was stopped before its end is
    // kept (in a finished partition, and only where no file of its name is there already).
    bool keepUnfinished = true;
};
