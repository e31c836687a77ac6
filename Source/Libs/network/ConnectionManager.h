#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

// Builds the path and query of a device stream request ("/display_pic.cgi?", "/replay_pic.cgi?",
// "/monitor.cgi?") from a transport command and the stream's options, and splits a device
// address into host, port and scheme. The request id stays the same across the commands of
// one replay, so stop, speed and halt requests reach the stream they belong to; no two managers
// of the process hold the same id.
class ConnectionManager
{
public:
    ConnectionManager();
    ~ConnectionManager();

    void reset();

    bool setAddress(const juce::String& address);
    bool setResolution(const juce::String& resolution);
    bool setExtraParameters(const juce::String& parameters);
    bool setFormat(const juce::String& format);
    bool setAudioChannel(int channel);
    void setAudioEnabled(int enabled);
    bool setCamera(int camera);
    bool setSequenceMask(uint64_t mask);
    void setSystemVariables(int flag) { systemVariables = flag != 0; }
    void setDbProxy(int flag) { dbProxy = flag != 0; }
    void setAllowRedirect(int flag) { allowRedirect = flag != 0; }
    void setDuration(int seconds) { duration = seconds; }
    void setId(int id);
    void setPFrames(int) { pFrames = true; }
    // Devices that report failed cameras in the stream do so only when asked; nothing asks yet.
    void setReportCameraFailure(bool on) { reportCameraFailure = on; }

    const juce::String& getHost() const { return host; }
    int getPort() const { return port; }
    bool isHttpsAddress() const { return httpsFromAddress; }
    const juce::String& getResolution() const { return resolution; }
    const juce::String& getCommand() const { return lastCommand; }
    int getId() const { return requestId; }
    int getCamera() const { return camera; }
    bool isAudioEnabled() const { return audioOn; }

    juce::String buildRequest(const juce::String& command, int value, int value2);
    juce::String rebuildRequest();

    juce::String live() { return buildRequest("LIVE", 0, 0); }
    juce::String monitor() { return buildRequest("MONITOR", 0, 0); }
    juce::String freeze() { return buildRequest("FREEZE", 0, 0); }
    juce::String stop(int halt) { return buildRequest("STOP", halt, 0); }
    juce::String gotoLocal(int time, bool play) { return buildRequest(play ? "GOTO" : "GOTOPAUSE", time, 0); }
    juce::String gotoUtc(int time, bool play) { return buildRequest(play ? "GOTOUTC" : "GOTOUTCPAUSE", time, 0); }
    juce::String gotoUtcPlay(int time) { return time != 0 ? buildRequest("GOTOUTC", time, 0) : buildRequest("PLAY", 0, 0); }
    juce::String fastForward(int multiplier, int time) { return buildRequest("FFWD", multiplier, time); }
    juce::String rewind(int multiplier, int time) { return buildRequest("RWND", multiplier, time); }
    juce::String frameAdvance() { return buildRequest("FADV", 1, 0); }
    juce::String frameReverse() { return buildRequest("FRWD", 1, 0); }
    juce::String fastForwardUtc(int time) { return buildRequest("FFWDUTC", time, 0); }
    // The request for the picture a replay holds (a pause), leaving the remembered command as it is.
    juce::String heldPictureRequest();
    // Whether the last request built plays a recording on (play or a wind) rather than showing
    // live, one picture or a download's range: such a replay is wanted until the next command.
    bool playsOn() const;
    // The last command again from a recording's time (UTC seconds): a replay that lost its
    // connection goes on where it was, not where it was started; a wind keeps its multiplier.
    juce::String resumeRequest(int utc);

private:
    int nextRequestId();

    juce::String host;
    bool httpsFromAddress = false;
    int port = 80;
    int camera = 1;
    uint64_t cameraMask = 0;
    bool sequenceMode = false;
    juce::String resolution { "default" };
    juce::String format { "default" };
    juce::String transmissionMode { "binary" };
    int audioChannel = 1;
    bool audioOn = false;
    bool reportCameraFailure = false;
    juce::String xml { "1" };
    juce::String json { "1" };
    bool systemVariables = false;
    int requestId = 0;
    juce::String extraParameters;
    juce::String lastCommand;
    int lastValue = 0;
    bool lastHeld = false;   // the last request asked for a held picture or a step ("&fields=")
    bool dbProxy = false;
    bool allowRedirect = false;
    int duration = 0;
    bool pFrames = false;

    JUCE_LEAK_DETECTOR(ConnectionManager)
};
