#include "ConnectionManager.h"
#include "Logging.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace
{
// A request id is how the device tells a console's streams apart: a halt names the replay it
// stops by it. Every manager of the process draws from this one generator, seeded once from the
// system's entropy (consoles started together draw apart too), and never gets an id that another
// manager of the process holds; an id set from outside is held like a drawn one.
class RequestIds
{
public:
    static RequestIds& get()
    {
        static RequestIds ids;
        return ids;
    }

    // A new id for a manager that held `previous` (0: none), which it gives up.
    int replace(int previous)
    {
        std::lock_guard<std::mutex> guard(lock);
        releaseLocked(previous);
        std::uniform_int_distribution<int> draw(1, largest);
        int id = draw(generator);
        // With every id held no draw can be new; some hundred streams hold a few of 99,999.
        for (int tries = 0; held.count(id) != 0 && tries < largest; ++tries)
            id = draw(generator);
        ++held[id];
        return id;
    }

    void hold(int id, int previous)
    {
        std::lock_guard<std::mutex> guard(lock);
        releaseLocked(previous);
        if (id != 0)
            ++held[id];
    }

    void release(int id)
    {
        std::lock_guard<std::mutex> guard(lock);
        releaseLocked(id);
    }

private:
    RequestIds() : generator(std::random_device {}()) {}

    void releaseLocked(int id)
    {
        const auto found = held.find(id);
        if (found != held.end() && --found->second == 0)
            held.erase(found);
    }

    static constexpr int largest = 99999;
    std::mutex lock;
    std::mt19937 generator;
    std::map<int, int> held;   // id, managers holding it
};
} // namespace

ConnectionManager::ConnectionManager()
{
    logPrintf("new ConnectionManager");
    reset();
}

ConnectionManager::~ConnectionManager()
{
    RequestIds::get().release(requestId);
    logPrintf("~ConnectionManager");
}

int ConnectionManager::nextRequestId()
{
    return RequestIds::get().replace(requestId);
}

void ConnectionManager::setId(int id)
{
    RequestIds::get().hold(id, requestId);
    requestId = id;
}

void ConnectionManager::reset()
{
    host = {};
    httpsFromAddress = false;
    port = 80;
    camera = 1;
    cameraMask = 0;
    sequenceMode = false;
    resolution = "default";
    format = "default";
    transmissionMode = "binary";
    audioChannel = 1;
    audioOn = false;
    reportCameraFailure = false;
    xml = "1";
    json = "1";
    systemVariables = false;
    extraParameters = {};
    lastCommand = {};
    lastValue = 0;
    lastHeld = false;
    dbProxy = false;
    allowRedirect = false;
    duration = 0;
    pFrames = false;

    requestId = nextRequestId();
    logPrintf("m_ID %d", requestId);
}

bool ConnectionManager::setAddress(const juce::String& address)
{
    juce::String newHost;
    if (address.isNotEmpty())
    {
        std::string text = address.toStdString();
        char first[100] = {}, second[100] = {};

        if (address.containsIgnoreCase("https://") || address.containsIgnoreCase("http://"))
        {
            const int got = std::sscanf(text.c_str(), "%99[^://]://%99[^\n]", first, second);
            if (got >= 1)
                httpsFromAddress = std::strcmp(first, "https") == 0;
            if (got == 2)
                text = second;
        }

        first[0] = second[0] = 0;
        const int got = std::sscanf(text.c_str(), "%99[^:]:%99[^\n]", first, second);
        if (got >= 1)
        {
            newHost = juce::String(first);
            if (got == 2)
                port = std::atoi(second);
            else
                port = httpsFromAddress ? 443 : 80;
        }
        else
        {
            newHost = juce::String(text);
        }
    }

    const bool changed = newHost != host;
    host = newHost;
    return changed;
}

bool ConnectionManager::setResolution(const juce::String& value)
{
    const bool changed = value != resolution;
    resolution = value;
    return changed;
}

bool ConnectionManager::setExtraParameters(const juce::String& value)
{
    const bool changed = value != extraParameters;
    extraParameters = value;
    return changed;
}

bool ConnectionManager::setFormat(const juce::String& value)
{
    const juce::String stored = value.isEmpty() ? juce::String("mp4") : value;
    const bool changed = stored != format;
    format = stored;
    return changed;
}

bool ConnectionManager::setAudioChannel(int channel)
{
    const bool changed = channel != audioChannel;
    audioChannel = channel;
    return changed;
}

void ConnectionManager::setAudioEnabled(int enabled)
{
    audioOn = enabled != 0;
}

bool ConnectionManager::setCamera(int newCamera)
{
    const bool changed = newCamera != camera || sequenceMode;
    sequenceMode = false;
    camera = newCamera;
    cameraMask = 0;
    return changed;
}

bool ConnectionManager::setSequenceMask(uint64_t mask)
{
    const bool changed = mask != cameraMask;
    if (changed)
        sequenceMode = true;
    cameraMask = mask;
    if (mask != 0)
    {
        int bit = 0;
        while (((mask >> bit) & 1u) == 0)
            ++bit;
        camera = bit + 1;
    }
    return changed;
}

juce::String ConnectionManager::buildRequest(const juce::String& commandIn, int value, int value2)
{
    juce::String command = commandIn;
    juce::String r;
    const bool isMonitor = command == "MONITOR";

    if (command == "LIVE" || command == "FREEZE")
    {
        requestId = nextRequestId();
        r << "/display_pic.cgi?";
    }
    else if (isMonitor)
    {
        requestId = nextRequestId();
        r << "/monitor.cgi?";
    }
    else
    {
        r << "/replay_pic.cgi?";
    }

    if (camera != 0)
    {
        r << (isMonitor ? "monitor=" : "cam=") << camera;
        if (audioOn && ! isMonitor)
            r << "&audmode=inline&audio=" << audioChannel;
    }

    if (cameraMask != 0 && ! isMonitor)
    {
        char hex[24];
        std::snprintf(hex, sizeof(hex), "%llx", (unsigned long long) cameraMask);
        r << "&seq=" << hex;
    }

    if (command == "LIVE" || command == "MONITOR")
    {
    }
    else if (command == "FREEZE")
    {
        r << "&fields=1";
    }
    else if (command == "GOTO" || command == "GOTOUTC" || command == "GOTOPAUSE" || command == "GOTOUTCPAUSE")
    {
        r << "&control=PLAY";
        if (command.endsWith("PAUSE"))
            r << "&fields=1";
        if (value != 0)
            r << (command.startsWith("GOTOUTC") ? "&time=" : "&local=") << value;
        command = "PLAY";
    }
    else if (command == "FFWDUTC")
    {
        r << "&time=" << value << "&control=FFWD";
        command = "FFWD";
    }
    else if (command == "FFWD" || command == "RWND")
    {
        r << "&control=" << command;
        if (value != 0)
        {
            r << "&ffmult=" << value;
            if (command == "FFWD" && value < 0)
                r << "&pframes=on";
        }
        if (value2 != 0)
            r << "&time=" << value2;
    }
    else if (command == "FADV")
    {
        r << "&control=FFWD&fields=" << value << "&pframes=on";
    }
    else if (command == "FRWD")
    {
        r << "&control=RWND&fields=" << value;
    }
    else if (command == "STOP")
    {
        r << "&control=STOP&fields=1";
        if (value != 0)
            r << "&halt=1";
    }
    else if (command == "PLAY")
    {
        r << "&control=PLAY";
        if (lastCommand == "LIVE")
            requestId = nextRequestId();
    }
    else
    {
        r << "&control=" << command;
    }

    if (command == "LIVE" || command == "MONITOR")
    {
        if (resolution.isNotEmpty())
            r << "&res=" << resolution;
        if (format.isNotEmpty())
            r << "&format=" << format;
    }
    if (systemVariables)
        r << "&svars=on";
    if (transmissionMode.isNotEmpty() && command != "FREEZE")
        r << "&txmode=" << transmissionMode;
    if (reportCameraFailure)
        r << "&repcamfail=1";
    if (allowRedirect)
        r << "&allowredirect=1";
    if (dbProxy)
        r << "&dbproxy=1";
    if (duration != 0)
        r << "&duration=" << duration;
    if (pFrames)
        r << "&pframes=on";
    if (xml.isNotEmpty())
        r << "&xml=" << xml;
    if (json.isNotEmpty())
        r << "&json=" << json;
    if (extraParameters.isNotEmpty())
        r << extraParameters;
    if (requestId != 0)
        r << "&id=" << requestId;

    lastCommand = command;
    lastValue = value;
    lastHeld = r.contains("&fields=");
    return r;
}

juce::String ConnectionManager::heldPictureRequest()
{
    const auto command = lastCommand;
    const int value = lastValue;
    const bool held = lastHeld;
    const auto request = buildRequest("STOP", 0, 0);
    lastCommand = command;
    lastValue = value;
    lastHeld = held;
    return request;
}

bool ConnectionManager::playsOn() const
{
    return (lastCommand == "PLAY" || lastCommand == "FFWD" || lastCommand == "RWND") && ! lastHeld && duration == 0;
}

juce::String ConnectionManager::resumeRequest(int utc)
{
    if (lastCommand == "PLAY")
        return buildRequest("GOTOUTC", utc, 0);
    if (lastCommand == "FFWD" || lastCommand == "RWND")
        return buildRequest(lastCommand, lastValue, utc);
    return rebuildRequest();
}

juce::String ConnectionManager::rebuildRequest()
{
    if (host.isEmpty())
        return {};
    return buildRequest(lastCommand, lastValue, 0);
}
