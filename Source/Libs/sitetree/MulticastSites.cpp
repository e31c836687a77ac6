#include "MulticastSites.h"
#include "SapSdp.h"

namespace multicastsites
{
namespace
{
// The port a camera joins when its description names no video stream.
constexpr int defaultVideoPort = 2000;

juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.data(), (int) s.size()); }
} // namespace

juce::var siteMessage(const SapAnnouncement& announcement, const juce::String& action)
{
    if (announcement.session == nullptr)
        return {};
    const auto& session = *announcement.session;
    const auto origin = utf8(session.originAddress);
    const auto siteId = "mcast." + origin;

    juce::Array<juce::var> attributes;
    for (const auto& a : session.attributes)
        attributes.add(utf8(a));
    auto* stream = new juce::DynamicObject();
    stream->setProperty("join", utf8(session.connectionAddress));
    stream->setProperty("port", session.video.type == "video" ? session.video.port : defaultVideoPort);
    stream->setProperty("attribs", attributes);

    auto* camera = new juce::DynamicObject();
    camera->setProperty("site_id", siteId);
    camera->setProperty("phys_camera_num", 0);
    camera->setProperty("alias_camera_num", 0);
    camera->setProperty("title", session.hasInformation ? utf8(session.information) : juce::String());
    camera->setProperty("data", juce::var(stream));
    camera->setProperty("telemetry", false);
    camera->setProperty("remote_focus", 0);
    camera->setProperty("coax_osd", 0);

    auto* message = new juce::DynamicObject();
    message->setProperty("type", "SiteDatabase");
    message->setProperty("origin", "MainContentComponent");
    message->setProperty("action", action);
    message->setProperty("servtype", 2);
    message->setProperty("name", origin);
    message->setProperty("url", siteId);
    message->setProperty("user", juce::String());
    message->setProperty("pass", juce::String());
    message->setProperty("cameraList", juce::Array<juce::var> { juce::var(camera) });
    return juce::var(message);
}
} // namespace multicastsites
