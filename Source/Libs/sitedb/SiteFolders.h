#pragma once
// The user's folders and the stored pan/tilt/zoom presets of the site database, with their
// stored and message forms.
#include <juce_core/juce_core.h>

class FolderRecord
{
public:
    // Empty name and parent, a fresh random id.
    FolderRecord();

    // {"name", "id", "folderId"}
    juce::var toVar() const;
    void fromVar(const juce::var& stored);
    void setName(const juce::String& newName) { name = newName; }

    juce::String name;
    juce::String id;
    juce::String folderId; // parent folder, empty at the top level

private:
    JUCE_LEAK_DETECTOR(FolderRecord)
};

class StoredPtzPreset
{
public:
    StoredPtzPreset() = default;
    explicit StoredPtzPreset(int number) : preset(number) {}

    // {"preset", "zoom", "offsetX", "offsetY"}
    juce::var toVar() const;
    // {"preset", "z", "x", "y"}, the floats widened to double.
    juce::var toPtzVar() const;
    // zoom, offsetX and offsetY from "z", "x" and "y" (missing keys give 0).
    void setFromPtz(const juce::var& ptz);

    bool isSet = false;
    int preset = 0;
    float zoom = 0.0f, offsetX = 0.0f, offsetY = 0.0f;
};

class StoredPtzChannel
{
public:
    StoredPtzChannel() = default;
    explicit StoredPtzChannel(int camera) : alias_camera_num(camera) {}

    void fromVar(const juce::var& stored);
    juce::var toVar() const;
    // The message form of the first preset numbered as the request's "preset"; void when none.
    juce::var findPreset(const juce::var& request) const;
    // Stores "param" {"preset", "z", "x", "y"} of the request, appending a preset when needed.
    void setPreset(const juce::var& request);
    bool hasSetPreset() const;

    int alias_camera_num = 0;
    juce::OwnedArray<StoredPtzPreset> presets;
};

class StoredPtzEntry
{
public:
    StoredPtzEntry() = default;
    explicit StoredPtzEntry(const juce::String& siteId) : site_id(siteId) {}

    void fromVar(const juce::var& stored);
    juce::var toVar() const;
    // The first channel of the request's "camera_alias" answers for the request; void when none.
    juce::var findChannel(const juce::var& request) const;
    void setPreset(const juce::var& request);
    bool hasSetPreset() const;

    juce::String site_id;
    juce::OwnedArray<StoredPtzChannel> channels;
};
