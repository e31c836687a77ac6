#include "TelemetryLink.h"
#include "TelemetryLinkHttp.h"
#include "HttpRequestObject.h"
#include "Logging.h"
#include "WorkerEnd.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr char stx = 0x02;
constexpr char etx = 0x03;
constexpr int testConnectTimeoutSeconds = 5;

bool onGrid(int v) { return v >= 0 && v <= 99; }
}

//==============================================================================
// The link's transport: the test request runs on this thread; until it has answered, what is
// sent is kept and then goes out in order through the transport it chose. A transport that is
// dropped ends in the background.
class TelemetryLink::Transport : public juce::Thread
{
public:
    Transport(const juce::String& address, const juce::String& hostName, const juce::String& user, const juce::String& pass, bool useHttps,
              int port)
        : juce::Thread("telemtest"), url(address), host(hostName), username(user), password(pass), https(useHttps), udpPort(port),
          test(address, user, pass, useHttps)
    {
        // Without an address there is no device to ask; nothing can be sent anyway.
        if (url.isEmpty())
            udpSocket = std::make_unique<juce::DatagramSocket>(false);
        else
            startThread();
    }
    // Joins the thread: run where waiting is allowed, after cancel.
    ~Transport() override
    {
        cancel();
        waitForThreadToExit(-1);
    }

    void cancel()
    {
        signalThreadShouldExit();
        test.cancel();
    }

    int send(const juce::String& text)
    {
        const std::lock_guard<std::mutex> held(lock);
        if (httpTransport == nullptr && udpSocket == nullptr)
        {
            if (waiting.size() >= maxWaiting)
                return -1;
            waiting.push_back(text);
            return 0;
        }
        return deliver(text);
    }

    void setUdpPort(int port)
    {
        const std::lock_guard<std::mutex> held(lock);
        udpPort = port;
    }
    bool usesHttp()
    {
        const std::lock_guard<std::mutex> held(lock);
        return httpTransport != nullptr;
    }
    bool usesUdp()
    {
        const std::lock_guard<std::mutex> held(lock);
        return udpSocket != nullptr;
    }

private:
    static constexpr size_t maxWaiting = 256;

    void run() override
    {
        test.performRequest("/telem.cgi?connectiontype=test", testConnectTimeoutSeconds);
        if (threadShouldExit())
            return;
        const std::lock_guard<std::mutex> held(lock);
        if (test.responseCode() == 200)
        {
            logPrintf("Telem using http");
            httpTransport = std::make_unique<HttpTelemObject>();
            httpTransport->host = url;
            httpTransport->setUsername(username);
            httpTransport->setPassword(password);
            httpTransport->setHttps(https ? 1 : 0);
        }
        else
        {
            logPrintf("Telem using UDP");
            udpSocket = std::make_unique<juce::DatagramSocket>(false);
        }
        for (const auto& text : waiting)
            deliver(text);
        waiting.clear();
    }

    // With the lock held.
    int deliver(const juce::String& text)
    {
        if (httpTransport != nullptr && url.isNotEmpty())
        {
            httpTransport->addCommand(text);
            return 0;
        }
        if (udpSocket != nullptr && host.isNotEmpty())
            return udpSocket->write(host, udpPort, text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        return -1;
    }

    const juce::String url, host, username, password;
    const bool https;
    std::mutex lock;
    int udpPort;
    std::vector<juce::String> waiting;
    std::unique_ptr<juce::DatagramSocket> udpSocket;
    std::unique_ptr<HttpTelemObject> httpTransport;
    HttpRequestObject test;
};

//==============================================================================
TelemetryLink::TelemetryLink() = default;

TelemetryLink::~TelemetryLink()
{
    dropTransport();
}

void TelemetryLink::dropTransport()
{
    if (transport == nullptr)
        return;
    transport->cancel();
    workerend::deleteLater(std::move(transport));
}

void TelemetryLink::chooseTransport()
{
    if (transport == nullptr)
        transport = std::make_unique<Transport>(url, host, username, password, https, udpPort);
}

bool TelemetryLink::usesHttp() const
{
    return transport != nullptr && transport->usesHttp();
}

bool TelemetryLink::usesUdp() const
{
    return transport != nullptr && transport->usesUdp();
}

void TelemetryLink::setUdpPort(int port)
{
    udpPort = port;
    if (transport != nullptr)
        transport->setUdpPort(port);
}

void TelemetryLink::setUrl(const juce::String& address)
{
    url = address;
    std::string work = address.toLowerCase().toStdString();
    char first[100] = {};
    char second[100] = {};
    if (! work.empty())
    {
        if (work.find("https://") != std::string::npos || work.find("http://") != std::string::npos)
            if (std::sscanf(work.c_str(), "%99[^://]://%99[^\n]", first, second) == 2)
                work = second;
        first[0] = 0;
        if (std::sscanf(work.c_str(), "%99[^:]:%99[^\n]", first, second) >= 1)
            work = first;
    }
    host = juce::String::fromUTF8(work.c_str());
    dropTransport();
}

void TelemetryLink::setUsername(const juce::String& user)
{
    username = user;
    dropTransport();
}

void TelemetryLink::setPassword(const juce::String& pass)
{
    password = pass;
    dropTransport();
}

int TelemetryLink::setHttps(bool on)
{
    https = on;
    return 0;
}

void TelemetryLink::setCamera(int n)
{
    camera = n;
    autoPanToggle = patrolToggle = lampToggle = false;
}

void TelemetryLink::setSpeed(int s)
{
    setPanSpeed(s);
    setTiltSpeed(s);
}

juce::String TelemetryLink::cameraFrame(const juce::String& code) const
{
    char buffer[256];
    if (dbProxy != 0)
        std::snprintf(buffer, sizeof(buffer), "%c*801%04ld~~%s~~%c", stx, (long) camera, code.toRawUTF8(), etx);
    else
        std::snprintf(buffer, sizeof(buffer), "*2%02ld~~%s~~", (long) camera, code.toRawUTF8());
    return juce::String(buffer);
}

int TelemetryLink::sendCommand(const char* code)
{
    return send(cameraFrame(code != nullptr ? juce::String(code) : juce::String()));
}

int TelemetryLink::sendRaw(const juce::String& text)
{
    return send(text);
}

juce::String TelemetryLink::directionCode(int direction) const
{
    const juce::String p = hashPending ? "#" : "";
    const auto t = juce::String::charToString((juce::juce_wchar) tiltSpeedLetter);
    const auto n = juce::String::charToString((juce::juce_wchar) panSpeedLetter);
    switch (direction)
    {
        case 0: return "#";
        case 1: return p + t + "2";
        case 2: return p + t + "2" + n + "6";
        case 3: return p + n + "6";
        case 4: return p + t + "8" + n + "6";
        case 5: return p + t + "8";
        case 6: return p + t + "8" + n + "4";
        case 7: return p + n + "4";
        case 8: return p + t + "2" + n + "4";
        default: return {};
    }
}

int TelemetryLink::sendMove(int direction)
{
    if (direction < 0 || direction > 8)
        return -1;
    const auto result = sendCommand(directionCode(direction).toRawUTF8());
    hashPending = false;
    return result;
}

int TelemetryLink::sendAux(const juce::String& action, bool state)
{
    struct Pair
    {
        const char* name;
        const char* held;
        const char* released;
    };
    static const Pair pairs[] = {
        { "zoomIn", "1", "C" },        { "zoomOut", "3", "C" },      { "focusIn", "7", "D" },
        { "focusOut", "9", "D" },      { "irisClose", "5", "D" },    { "irisOpen", "0", "D" },
        { "wiper", "*425", "*420" },   { "washer", "*415", "*410" }, { "lights", "*435", "*430" },
        { "autoPanOn", "*858000", "*858001" }, { "patrolOn", "*854000", "*854001" },
    };
    for (const auto& p : pairs)
        if (action == p.name)
            return sendCommand(state ? p.released : p.held);

    auto toggle = [this](bool& flag, const char* whenOff, const char* whenOn) {
        const bool wasOn = flag;
        flag = ! flag;
        return sendCommand(wasOn ? whenOn : whenOff);
    };
    if (action == "autoPan")
        return toggle(autoPanToggle, "*858001", "*858000");
    if (action == "patrol")
        return toggle(patrolToggle, "*854001", "*854000");
    if (action == "lamp")
        return toggle(lampToggle, "*435", "*430");
    return -1;
}

int TelemetryLink::sendPreset(const juce::String& action, int n)
{
    if (action == "goto")
        return gotoPreset(n);
    if (action == "store")
        return storePreset(n);
    if (action == "clear")
        return clearPreset(n);
    return -1;
}

int TelemetryLink::gotoPreset(int n)
{
    return sendCommand(juce::String::formatted("*9%02ld", (long) n).toRawUTF8());
}

int TelemetryLink::storePreset(int n)
{
    return sendCommand(juce::String::formatted("*7%02ld", (long) n).toRawUTF8());
}

int TelemetryLink::clearPreset(int n)
{
    return sendCommand(juce::String::formatted("*883%03ld", (long) n).toRawUTF8());
}

int TelemetryLink::sendSwitch(int n)
{
    if (n < 0 || n > 4)
        return -1;
    return send(juce::String(n == 0 ? "*810" : "*811") + "00" + juce::String(n));
}

int TelemetryLink::pointAndGo(int x, int y)
{
    if (! onGrid(x) || ! onGrid(y))
        return -1;
    logPrintf("PointAndGo (%d,%d)", x, y);
    const auto result = sendCommand(juce::String::formatted("*82%02ld%02ld", (long) x, (long) y).toRawUTF8());
    hashPending = true;
    return result;
}

int TelemetryLink::pointAndGoBox(int x1, int y1, int x2, int y2)
{
    if (! onGrid(x1) || ! onGrid(y1) || ! onGrid(x2) || ! onGrid(y2))
        return -1;
    const int cx = (x1 + x2) / 2;
    const int cy = (y1 + y2) / 2;
    const int width = std::abs(x2 - x1);
    logPrintf("PointAndGoBox (%d,%d, %d)", cx, cy, width);
    const auto result = sendCommand(
        juce::String::formatted("*82%02ld%02ld*8300%02ld", (long) cx, (long) cy, (long) width).toRawUTF8());
    hashPending = true;
    return result;
}

int TelemetryLink::stop()
{
    return sendCommand("#");
}

int TelemetryLink::send(const juce::String& text)
{
    chooseTransport();
    return transport->send(text);
}
