#pragma once
// The command worker of one output of a first-generation hardware decoder. The console never
// sends pictures: it tells the decoder, window by window, which stream to fetch, and reads and
// sets decoder variables. Requests queue first in, first out and go out one per 250 ms cycle on
// the worker's thread; replies may queue follow-ups, and the resulting state reaches the
// listeners as a "Status" message.
#include "DecoderWire.h"
#include "HttpRequestCallbackObject.h"
#include "HttpRequestObject.h"
#include "JuceIncludes.h"
#include "ListenerSet.h"

#include <atomic>
#include <memory>
#include <optional>

class decoderControl : public juce::Thread, public juce::Component, public HttpRequestCallbackObject::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // On the thread that sent the status: the worker's, or the view's when it asks itself.
        virtual void statusChanged(juce::var message) = 0;
    };

    // One queued request: a path on the decoder, how its reply is handled, and what it carries on.
    struct Command
    {
        juce::String url;
        int spare = 0;
        int kind = 0;
        int extra = 0;
        // A window assignment's mode word: what a Status reports once the decoder has taken it.
        juce::String modeWord;
        // An assignment queued while the configuration is read is written when it is sent: the
        // layout index and window count it carries are known only once the names are read.
        int deferred = notDeferred;
    };
    enum Deferred
    {
        notDeferred = 0,
        deferredLive = 1,
        deferredEmpty = 2
    };

    // Reply kinds: window assignment, then the four-step configuration read, then segment times.
    enum Kind
    {
        assignmentReply = 0,
        activeConfigReply = 1,
        configNameReply = 2,
        layoutsPerConfigReply = 3,
        layoutNamesReply = 4,
        segmentStatusReply = 5,
        segmentReplayReply = 6
    };
    // The extra of a command whose acknowledged assignment is reported at once.
    static constexpr int statusOnAssignment = 9;
    static constexpr int cycleMs = 250;

    explicit decoderControl(const juce::String& threadName);
    ~decoderControl() override;

    // Connection settings used by the next start and by the one retry after a challenge.
    void setHost(const juce::String& text);
    void setUserName(const juce::String& text);
    void setMenuPassword(const juce::String& text);
    void setRemoteUsersPassword(const juce::String& text);

    // (Re)connects without waiting: resets the output's state, ends the exchange under way and
    // has the thread read the decoder's configuration before any other command (starting the
    // thread the first time). A decoder that does not answer the first read is not asked the
    // other three. isConfigurationRead tells when the read is over.
    void start();
    void signalStop();

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void addCommand(const juce::String& url, int kind, int extra);
    void removeFirstCommand();
    void clearQueue();
    int queuedCommands() const;
    void processQueue();
    static juce::String variableRequest(const juce::String& name) { return decoderwire::variablePath(name); }

    // Playback; results arrive later as Status messages.
    void playbackVariable(int mode);
    void updateConnections(int extra);
    void playFrom(juce::int64 localSeconds);
    void resumePlay(int target);
    int getPlaybackSpeed() const;
    void setPlaybackSpeed(int speed);
    int getPlaybackMode() const;
    juce::String getStateName() const;

    // Layout and windows. The display mode chosen last is applied again once a start has read
    // the layout names (a start itself goes back to one window, layout index 0).
    void setLayoutName(int displayMode);
    void clearOutput();
    juce::String assignWindow(bool clear);
    juce::String assignReplayWindows();
    juce::String layoutsParameter() const;
    void addLayoutNames(const juce::String& text);
    int layoutIndexOf(const juce::String& name) const;
    juce::StringArray getLayoutNames() const;
    void setOutput(int n);
    int getOutputIndex() const;
    int absoluteWindow(int w) const;
    int selectWindow(int w);
    int getSelectedWindow() const;
    int getWindowsInLayout() const;
    int getLayoutIndex() const;
    bool isConfigurationRead() const { return configurationRead.load(); }
    juce::int64 getTimeline() const;

    void setWindowHost(const juce::String& host, int window);
    juce::String getWindowHost(int window) const;
    void setWindowSiteId(const juce::String& text, int window);
    juce::String getWindowSiteId(int window) const;
    void setWindowCamera(int number, int window);
    int getWindowCamera(int window) const;
    void setWindowResolution(const juce::String& text, int window);
    juce::String getWindowResolution(int window) const;
    void setWindowFormat(const juce::String& text, int window);
    juce::String getWindowFormat(int window) const;
    void setWindowAudio(int window, int value);
    int getWindowAudio(int window) const;
    void setWindowUser(const juce::String& text, int window);
    juce::String getWindowUser(int window) const;
    void setWindowMenuPassword(const juce::String& text, int window);
    juce::String getWindowMenuPassword(int window) const;
    void setWindowVideoPassword(const juce::String& text, int window);
    void setWindowTitle(const juce::String& text, int window);
    juce::String getWindowTitle(int window) const;
    void setWindowDbProxy(int number, int window);
    int getWindowDbProxy(int window) const;

    // Builds the Status message and hands it to every listener, last added first.
    void sendStatus();
    juce::var makeStatus() const;

    void onRequestReply(const juce::var& message) override;

private:
    void run() override;
    // One command; false when there was none or a start came while it was under way.
    bool handleNextCommand();
    void readConfigurationStep();
    // One exchange, with at most one retry after a challenge of a known realm.
    juce::String sendRequest(const juce::String& url);
    // The reply text and the HTTP status it came with (0: no answer).
    void handleReply(const juce::String& reply, int answer, const Command& command);
    void applySegmentTimes(const juce::String& value, int kind, int extra, bool& updated);
    void replaceRequest(const juce::String& password);
    void cancelRequest();
    static int clampWindow(int w) { return juce::jlimit(0, decoderwire::tableWindows - 1, w); }
    // Layout index and window count of the display mode from the names known now (lock held).
    void applyLayoutChoice(int displayMode);
    // The live or empty assignment, written now or, during the configuration read, when sent.
    void queueAssignment(bool clear, int extra);

    mutable juce::CriticalSection lock;   // queue, window table, playback fields
    juce::OwnedArray<Command> queue;
    juce::StringArray layoutNames;
    // The view's display mode, kept across starts; none until the view chooses one.
    std::optional<int> chosenDisplayMode;
    ListenerSet<Listener> listeners;

    juce::CriticalSection requestLock;   // the request object, replaced after a challenge
    std::unique_ptr<HttpRequestObject> request;

    juce::String host, userName, menuPassword, remoteUsersPassword;
    decoderwire::OutputState state;
    int selectedWindow = 0;
    int absoluteSelectedWindow = 0;
    std::atomic<bool> configurationRead { false };
    // The HTTP status of the last exchange; 0 when the decoder gave no answer at all.
    std::atomic<int> lastAnswer { 0 };
    // Counts the starts: a reply to an exchange of an earlier start is dropped.
    std::atomic<int> connection { 0 };
    std::atomic<bool> reconnectPending { false };
    int activeConfiguration = 0;
    juce::String configurationName;
    int layoutsPerConfiguration = 0;
    juce::String layoutNameText;
    juce::StringArray segmentTimes;
    juce::String modeWord { "LIVE" };            // the playback asked for
    juce::String confirmedModeWord { "LIVE" };   // the playback the decoder took; reported as "state"
    juce::String stateName;
    juce::int64 timeline = 0;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(decoderControl)
};
