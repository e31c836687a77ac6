#pragma once
// Reads the camera table of a closed IPTV system from the SQLite database image its device
// serves ("/sql/closediptv.sql"), opened in memory through the "memvfs" file system.
#include <juce_core/juce_core.h>

#include <cstdint>

struct MemImage;
struct sqlite3;

class ClosedIptvReader
{
public:
    explicit ClosedIptvReader(const juce::String& deviceUrl);
    ~ClosedIptvReader();

    // Copies the fetched bytes into the reader's image; false when they cannot be held.
    bool setImage(const void* bytes, int64_t size);

    // Reads the cameras of the devices that no controller owns into cameraList. True also
    // when the image does not open (the list then stays void).
    bool open(const juce::String& siteId);
    void readCameras();
    void addCameraRow(const juce::String& chan, const juce::String& title, const juce::String& camconfig, const juce::String& connstatus,
                      const juce::String& telemetry, const juce::String& host, const juce::String& port);

    juce::String siteId;
    juce::var cameraList;           // void until the first entry
    bool useSwitchStorage = false;
    juce::String deviceUrl;
    bool sqlError = false;

private:
    sqlite3* db = nullptr;
    MemImage* image = nullptr;      // owned until the open hands it to the file system

    JUCE_DECLARE_NON_COPYABLE(ClosedIptvReader)
};
