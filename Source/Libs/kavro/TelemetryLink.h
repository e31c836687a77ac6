#pragma once
// Pan/tilt/zoom, preset and auxiliary codes for the cameras behind one device. Codes for a
// camera go inside a camera frame; the frame travels in the streaming POST of "/telem.cgi"
// when the device answers its test request, else as one UDP datagram to the device.
// All operations run on the owner's thread; the link has no lock of its own. The test request
// runs on a thread of its own: what is sent before it has answered waits and follows in order.
#include <juce_core/juce_core.h>

#include <memory>


class TelemetryLink
{
public:
    static constexpr int udpTelemetryPort = 1025;

    TelemetryLink();
    ~TelemetryLink();

    void setUrl(const juce::String& address);
    void setUsername(const juce::String& user);
    void setPassword(const juce::String& pass);
    int setHttps(bool on);
    void setDbProxy(int on) { dbProxy = on; }
    void setCamera(int n);
    void setPanSpeed(int s) { panSpeedLetter = 'k' + s; }
    void setTiltSpeed(int s) { tiltSpeedLetter = 'K' + s; }
    void setSpeed(int s);

    // Each returns what send returned: 0 queued (on HTTP, or until the transport is chosen),
    // bytes sent on UDP, -1 nothing sent.
    int sendCommand(const char* code);
    int sendRaw(const juce::String& text);
    int sendMove(int direction);
    int sendAux(const juce::String& action, bool state);
    int sendPreset(const juce::String& action, int n);
    int gotoPreset(int n);
    int storePreset(int n);
    int clearPreset(int n);
    int sendSwitch(int n);
    int setOutput(int n) { return sendSwitch(n); }
    int pointAndGo(int x, int y);
    int pointAndGoBox(int x1, int y1, int x2, int y2);
    int stop();

    int moveUp() { return sendMove(1); }
    int moveUpRight() { return sendMove(2); }
    int moveRight() { return sendMove(3); }
    int moveDownRight() { return sendMove(4); }
    int moveDown() { return sendMove(5); }
    int moveDownLeft() { return sendMove(6); }
    int moveLeft() { return sendMove(7); }
    int moveUpLeft() { return sendMove(8); }

    int zoomIn(bool on) { return sendCommand(on ? "1" : "C"); }
    int zoomOut(bool on) { return sendCommand(on ? "3" : "C"); }
    int focusIn(bool on) { return sendCommand(on ? "7" : "D"); }
    int focusOut(bool on) { return sendCommand(on ? "9" : "D"); }
    int irisClose(bool on) { return sendCommand(on ? "5" : "D"); }
    int irisOpen(bool on) { return sendCommand(on ? "0" : "D"); }
    int autoPan(bool on) { return sendCommand(on ? "*858001" : "*858000"); }
    int patrol(bool on) { return sendCommand(on ? "*854001" : "*854000"); }
    int wiper(bool on) { return sendCommand(on ? "*425" : "*420"); }
    int washer(bool on) { return sendCommand(on ? "*415" : "*410"); }
    int lamp(bool on) { return sendCommand(on ? "*435" : "*430"); }

    int send(const juce::String& text);

    // The camera frame around one code, as it goes on the wire.
    juce::String cameraFrame(const juce::String& code) const;
    // The code text of a direction (before the frame); empty for a direction outside 0-8.
    juce::String directionCode(int direction) const;

    const juce::String& getUrl() const { return url; }
    const juce::String& getHost() const { return host; }
    // Starts choosing the transport now (the first send does it otherwise); never waits.
    void chooseTransport();
    // Which transport the test request chose; neither while it has not answered.
    bool usesHttp() const;
    bool usesUdp() const;

    // Where UDP datagrams go; the device listens on udpTelemetryPort.
    void setUdpPort(int port);

    // Public like the fields the decoder views write themselves.
    bool hashPending = false;
    int camera = 0;
    bool autoPanToggle = false, patrolToggle = false, lampToggle = false;
    int dbProxy = 0;
    int panSpeedLetter = 'l';
    int tiltSpeedLetter = 'L';

private:
    class Transport;
    void dropTransport();

    std::unique_ptr<Transport> transport;
    juce::String url, host, username, password;
    bool https = false;
    int udpPort = udpTelemetryPort;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TelemetryLink)
};
