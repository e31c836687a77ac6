#include "DemoDevice.h"
#include "FileWrite.h"
#include "LayoutRecord.h"
#include "Logging.h"

namespace
{
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (auto& [key, value] : keys)
        o->setProperty(key, value);
    return juce::var(o);
}
} // namespace

juce::String DemoDevice::addressFromEnvironment()
{
    return juce::SystemStats::getEnvironmentVariable(environmentVariable, {}).trim();
}

juce::var DemoDevice::buildLayout(const juce::String& address)
{
    juce::Array<juce::var> cameraList;
    for (int camera = 1; camera <= cameras; ++camera)
        cameraList.add(object({ { "site_id", siteIdFor(address) }, { "alias_camera_num", camera }, { "ptz", juce::var() } }));
    const auto tile = object({ { "id", "DemoQd" },
                               { "window", "Main" },
                               { "type", "kavro" },
                               { "layout", "layout" },
                               { "x", 0 },
                               { "y", 0 },
                               { "width", 640 },
                               { "height", 480 },
                               { "fullscreen", true },
                               { "displayTimeline", true },
                               { "mode", 1 },
                               { "preserve", true },
                               { "savedConnectionDetails", object({ { "mode", 1 }, { "res", "med" }, { "cameraList", cameraList } }) } });
    // The built-in layout with the tile in its centre, so the panes open as a new user's would
    // (the tools panel's sections at their sizes, not folded to their headers).
    auto layout = layoutrecord::buildDefaultLayout();
    const auto plugins = object({ { "videoplugins", juce::Array<juce::var> { tile } } });
    if (auto* centre = layout["mainview"]["centerPanel"].getDynamicObject())
        centre->setProperty("plugins", plugins);
    if (auto* root = layout.getDynamicObject())
    {
        root->setProperty("dualView", false);
        root->setProperty("dualViewNum", -1);
    }
    return layout;
}

juce::var DemoDevice::serverAddRequest(const juce::String& address)
{
    // Added at once as a stored site (so that it is there at the next start); its cameras
    // come with the details query that follows.
    return object({ { "type", "SiteDatabase" },
                    { "origin", "MainContentComponent" },
                    { "action", "server_add" },
                    { "servtype", 0 },
                    { "id", siteKey },
                    { "name", "Demo device" },
                    { "group", "Stored Image Servers" },
                    { "url", address },
                    { "user", juce::String() },
                    { "pass", juce::String() } });
}

juce::var DemoDevice::serverUpdateRequest(const juce::String& address)
{
    return object({ { "type", "SiteDatabase" },
                    { "origin", "MainContentComponent" },
                    { "action", "server_update" },
                    { "id", siteKey },
                    { "url", address },
                    { "user", juce::String() },
                    { "pass", juce::String() } });
}

DemoDevice::DemoDevice(const juce::String& deviceAddress) : address(deviceAddress) {}

bool DemoDevice::prepare(const juce::File& siteDatabaseFile, const juce::File& layoutFile)
{
    active = address.isNotEmpty() && ! siteDatabaseFile.exists();
    if (! active)
        return false;
    logPrintf("Demo device %s", address.toRawUTF8());
    if (! layoutFile.exists())
    {
        createOwnerOnlyFolder(layoutFile.getParentDirectory());
        const auto written = writeTextFileAtomically(layoutFile, juce::JSON::toString(buildLayout(address), false), ownerOnlyFileMode);
        if (written.failed())
            logPrintf("Demo layout not written: %s", written.getErrorMessage().toRawUTF8());
    }
    return true;
}

void DemoDevice::noteMessage(const juce::var& message)
{
    if (! active || message["type"].toString() != "AsyncCommand" || message["action"].toString() != "onload")
        return;
    std::lock_guard<std::mutex> guard(lock);
    if (! repeated)
        heldRequests.add(message["cmd"].clone());
}

bool DemoDevice::isWaiting()
{
    std::lock_guard<std::mutex> guard(lock);
    return active && ! repeated && ! heldRequests.isEmpty();
}

juce::Array<juce::var> DemoDevice::takeRequestsToRepeat()
{
    std::lock_guard<std::mutex> guard(lock);
    if (repeated || heldRequests.isEmpty())
        return {};
    repeated = true;
    auto requests = heldRequests;
    heldRequests.clear();
    return requests;
}
