#include "SettingsFile.h"
#include "Utilities.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "StoredPassword.h"

namespace
{
juce::var boundsToVar(const SettingsBounds& b)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("x", b.x);
    o->setProperty("y", b.y);
    o->setProperty("width", b.width);
    o->setProperty("height", b.height);
    return juce::var(o);
}

void readBounds(const juce::var& v, SettingsBounds& b)
{
    if (v["x"].isInt() && v["y"].isInt())
    {
        b.x = v["x"];
        b.y = v["y"];
    }
    if (v["width"].isInt() && v["height"].isInt())
    {
        b.width = v["width"];
        b.height = v["height"];
    }
}

void readIntWhenInt(const juce::var& v, int& target)
{
    if (v.isInt())
        target = v;
}

void readBoolWhenBool(const juce::var& v, bool& target)
{
    if (v.isBool())
        target = v;
}

bool isAllAscii(const juce::String& text)
{
    for (auto* p = reinterpret_cast<const uint8_t*>(text.toRawUTF8()); *p != 0; ++p)
        if (*p > 127)
            return false;
    return true;
}
}

juce::var settingsToVar(const ApplicationSettings& s)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("name", s.name);
    o->setProperty("ver", s.ver);
    if (s.worksheet)
        o->setProperty("worksheet", *s.worksheet);
    o->setProperty("fullscreen", s.fullscreen);
    o->setProperty("kioskMode", s.kioskMode);
    o->setProperty("menuHeight", s.menuHeight);
    o->setProperty("layoutBarHeight", s.layoutBarHeight);
    o->setProperty("schemeName", s.schemeName);
    o->setProperty("httpRcvPort", s.httpRcvPort);
    if (s.httpRcvAddress.isNotEmpty())
        o->setProperty("httpRcvAddress", s.httpRcvAddress);
    if (s.sapAllowedHosts.isNotEmpty())
        o->setProperty("sapAllowedHosts", s.sapAllowedHosts);
    if (s.httpPeerHosts.isNotEmpty())
        o->setProperty("httpPeerHosts", s.httpPeerHosts);
    if (s.httpMaxSessions != ApplicationSettings().httpMaxSessions)
        o->setProperty("httpMaxSessions", s.httpMaxSessions);
    if (s.httpMaxSessionsPerPeer != ApplicationSettings().httpMaxSessionsPerPeer)
        o->setProperty("httpMaxSessionsPerPeer", s.httpMaxSessionsPerPeer);
    o->setProperty("MaxReplayMultiwaySegs", s.MaxReplayMultiwaySegs);
    o->setProperty("MaxLiveMultiway_hi", s.MaxLiveMultiway_hi);
    o->setProperty("MaxLiveMultiway_med", s.MaxLiveMultiway_med);
    o->setProperty("MaxLiveMultiway_lo", s.MaxLiveMultiway_lo);
    if (const auto& a = s.alarmReceiver)
    {
        o->setProperty("almport", a->almport);
        o->setProperty("almenabled", a->almenabled);
        o->setProperty("mcport", a->mcport);
        o->setProperty("mcip", a->mcip);
        o->setProperty("menabled", a->menabled);
        if (a->almAllowedHosts.isNotEmpty())
            o->setProperty("almAllowedHosts", a->almAllowedHosts);
    }
    if (const auto& m = s.assetServer)
    {
        o->setProperty("ams_address", m->address);
        o->setProperty("ams_https", m->https ? 1 : 0);
        o->setProperty("ams_user", m->user);
        o->setProperty("ams_password", m->password.isEmpty() ? s.unreadableAmsPassword : encryptStoredPassword(m->password));
        o->setProperty("ams_poll_server_availability", m->pollServerAvailability);
        o->setProperty("ams_poll_server_interval", m->pollServerIntervalSeconds / 60);
        o->setProperty("ams_poll_gps_info", m->pollGpsInfo);
        o->setProperty("ams_poll_gps_interval", m->pollGpsIntervalSeconds);
    }
    o->setProperty("nonFullScreenBounds", boundsToVar(s.nonFullScreenBounds));
    o->setProperty("fullScreenBounds", boundsToVar(s.fullScreenBounds));
    if (s.audioSettings)
        o->setProperty("audiosettings", *s.audioSettings);
    if (s.scriptCameraPassword)
        o->setProperty("scriptcamerapass", encryptStoredPassword(*s.scriptCameraPassword));
    else if (s.unreadableScriptCameraPassword.isNotEmpty())
        o->setProperty("scriptcamerapass", s.unreadableScriptCameraPassword);
    return juce::var(o);
}

SettingsReadOutcome applySettingsVar(const juce::var& v, ApplicationSettings& s)
{
    SettingsReadOutcome outcome;
    s.name = v["name"].toString();

    if (auto& a = s.alarmReceiver)
    {
        if ((int) v["almport"] != 0)
            a->almport = v["almport"];
        if (v["almenabled"].isBool() && (bool) v["almenabled"])
            a->almenabled = true;
        if ((int) v["mcport"] != 0)
        {
            a->mcport = v["mcport"];
            a->mcip = v["mcip"].toString();
            outcome.multicastGroupGiven = true;
        }
        if (v["menabled"].isBool() && (bool) v["menabled"])
            a->menabled = true;
        if (v["almAllowedHosts"].isString())
            a->almAllowedHosts = v["almAllowedHosts"].toString().trim();
    }
    if (auto& m = s.assetServer)
    {
        m->address = v["ams_address"].toString();
        m->https = (int) v["ams_https"] != 0;
        m->user = v["ams_user"].toString();
        const auto stored = v["ams_password"].toString();
        s.unreadableAmsPassword.clear();
        if (const auto plain = tryDecryptStoredPassword(stored); plain && plain->isNotEmpty())
            m->password = *plain;
        else if (! plain)
            s.unreadableAmsPassword = stored;
        m->pollServerAvailability = v["ams_poll_server_availability"];
        m->pollServerIntervalSeconds = (int) v["ams_poll_server_interval"] * 60;
        m->pollGpsInfo = v["ams_poll_gps_info"];
        m->pollGpsIntervalSeconds = v["ams_poll_gps_interval"];
    }
    if (v.hasProperty("httpRcvPort"))
        s.httpRcvPort = v["httpRcvPort"];
    if (v["httpRcvAddress"].isString())
        s.httpRcvAddress = v["httpRcvAddress"].toString().trim();
    if (v["sapAllowedHosts"].isString())
        s.sapAllowedHosts = v["sapAllowedHosts"].toString().trim();
    if (v["httpPeerHosts"].isString())
        s.httpPeerHosts = v["httpPeerHosts"].toString().trim();
    if (v["httpMaxSessions"].isInt() && (int) v["httpMaxSessions"] > 0)
        s.httpMaxSessions = v["httpMaxSessions"];
    if (v["httpMaxSessionsPerPeer"].isInt() && (int) v["httpMaxSessionsPerPeer"] > 0)
        s.httpMaxSessionsPerPeer = v["httpMaxSessionsPerPeer"];

    if (v["schemeName"].isString())
        outcome.schemeName = v["schemeName"].toString();
    if (v["worksheet"].isString() && isAllAscii(v["worksheet"].toString()))
        outcome.worksheet = v["worksheet"].toString();

    readIntWhenInt(v["MaxReplayMultiwaySegs"], s.MaxReplayMultiwaySegs);
    readIntWhenInt(v["MaxLiveMultiway_hi"], s.MaxLiveMultiway_hi);
    readIntWhenInt(v["MaxLiveMultiway_med"], s.MaxLiveMultiway_med);
    readIntWhenInt(v["MaxLiveMultiway_lo"], s.MaxLiveMultiway_lo);
    readBoolWhenBool(v["fullscreen"], s.fullscreen);
    readBoolWhenBool(v["kioskMode"], s.kioskMode);
    readIntWhenInt(v["menuHeight"], s.menuHeight);
    readIntWhenInt(v["layoutBarHeight"], s.layoutBarHeight);
    readBounds(v["nonFullScreenBounds"], s.nonFullScreenBounds);
    readBounds(v["fullScreenBounds"], s.fullScreenBounds);

    if (v["audiosettings"].isObject())
        outcome.audioSettings = v["audiosettings"];
    s.unreadableScriptCameraPassword.clear();
    if (v["scriptcamerapass"].isString())
    {
        const auto stored = v["scriptcamerapass"].toString();
        if (const auto plain = tryDecryptStoredPassword(stored))
            s.scriptCameraPassword = *plain;
        else
            s.unreadableScriptCameraPassword = stored;
    }
    return outcome;
}

juce::Result readSettingsFile(const juce::File& file, juce::var& parsed)
{
    if (! file.existsAsFile())
        return juce::Result::fail("The file doesn't exist");
    // Far above any settings file; a larger one is not read into memory.
    constexpr juce::int64 maxSettingsBytes = 16 * 1024 * 1024;
    juce::String text;
    juce::var value;
    if (readOwnTextFile(file, text, maxSettingsBytes).failed() || parseUntrustedJson(text, value).failed())
        return juce::Result::fail({});
    parsed = value;
    return juce::Result::ok();
}

juce::String settingsText(const juce::var& object)
{
    return juce::JSON::toString(object, false);
}

juce::Result writeSettingsFile(const juce::File& file, const juce::var& object)
{
    return writeTextFileAtomically(file, settingsText(object), ownerOnlyFileMode);
}

SettingsFileWriter::SettingsFileWriter(const juce::File& f, Written w) : file(f), written(std::move(w))
{
    thread = std::thread([this] { run(); });
}

SettingsFileWriter::~SettingsFileWriter()
{
    {
        const std::lock_guard<std::mutex> held(lock);
        ending = true;
    }
    changed.notify_all();
    thread.join();
}

void SettingsFileWriter::write(const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> held(lock);
        waiting = text;
    }
    changed.notify_all();
}

void SettingsFileWriter::waitUntilWritten()
{
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [this] { return ! waiting && ! writing; });
}

void SettingsFileWriter::run()
{
    std::unique_lock<std::mutex> held(lock);
    for (;;)
    {
        changed.wait(held, [this] { return waiting || ending; });
        if (! waiting)
            return;
        // The text is the writer's from here on; a newer one may be handed over meanwhile.
        const auto text = *waiting;
        waiting.reset();
        writing = true;
        held.unlock();
        const auto result = writeTextFileAtomically(file, text, ownerOnlyFileMode);
        if (written)
            written(result);
        held.lock();
        writing = false;
        changed.notify_all();
    }
}
