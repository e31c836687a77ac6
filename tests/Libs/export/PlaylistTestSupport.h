#pragma once
// Shared by the playlist download tests: a playlist's clips of a simulated device's cameras and
// the message that asks for their download.
#include "JuceIncludes.h"
#include "SimulatorClient.h"

#include <filesystem>

// A clip of the camera from `utc` for `duration` seconds, on a site whose clock is `offset`
// seconds ahead of UTC.
inline juce::var playlistEntry(const sim::SimulatorProcess& device, int camera, int utc, int duration, int offset = 0)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("action", "eventcopy");
    o->setProperty("utc", utc);
    o->setProperty("offset", offset);
    o->setProperty("site_id", "7");
    o->setProperty("phys_camera_num", camera);
    o->setProperty("alias_camera_num", camera);
    o->setProperty("overlap", 2);
    o->setProperty("ctitle", "Cam");
    o->setProperty("duration", duration);
    o->setProperty("url", juce::String(device.hostPort()));
    o->setProperty("user", "admin");
    o->setProperty("pass", "admin");
    o->setProperty("proxy", false);
    return juce::var(o);
}

// The download of the clips into the folder, as the playlist panel asks for it.
inline juce::var playlistMessage(juce::Array<juce::var> list, const std::filesystem::path& folder)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "MainAction");
    o->setProperty("action", "export_playlist");
    o->setProperty("currentDir", juce::String(folder.string()));
    o->setProperty("list", list);
    return juce::var(o);
}
