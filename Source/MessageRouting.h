#pragma once
#include "JuceIncludes.h"
#include <memory>
#include <cstdint>

class SysVarStoreVer2;

namespace juce
{
class Component;
}
struct PreparedAlarm;
class AlarmInbox;

// The main content component's message routing: every UI message that reaches the main
// content component through one of its callbacks is handed to a MessageRouter, which acts
// on it through the service interfaces below or re-broadcasts it on the program-wide bus.
//
// The router keeps no state of its own: each decision is made from the message and from which
// services exist at that moment (Services answers null for a missing one).
namespace routing
{
// The alarm receiver (its queues take the receiver's own lock, so any thread may call).
class AlarmReceiverService
{
public:
    virtual ~AlarmReceiverService() = default;
    virtual void addPayload(const juce::var& message) = 0;    // queued only while enabled
    virtual void sendToGroup(const juce::var& message) = 0;   // queued only while the group exists
    // The rows of an alarm list (an OutgoingMessages), sent to the group one by one; dropped
    // while the group sends another list.
    virtual void sendListToGroup(const juce::var& rows) = 0;
};

// The menu-action component.
class MenuActionService
{
public:
    virtual ~MenuActionService() = default;
    virtual void processAction(const juce::var& message) = 0;
};

// The MQTT worker.
class MqttService
{
public:
    virtual ~MqttService() = default;
    virtual void addCommand(const juce::var& message) = 0;
};

// The list of active alarms (message thread only).
class ActiveAlarmService
{
public:
    virtual ~ActiveAlarmService() = default;
    virtual void selectAlarmCamera(const juce::String& alarmId) = 0;
    virtual void removeAlarm(const juce::String& alarmId) = 0;
    // Sets the highlight flag of every entry whose alarm id equals alarmId, clears it elsewhere.
    virtual void highlightOnly(const juce::String& alarmId) = 0;
    virtual void handleMessage(const juce::var& message) = 0;
    // An activation cut and parsed on the thread that received it.
    virtual void addActivation(PreparedAlarm& prepared) = 0;
};

// Where a talk-back start sends to; the sender itself restarts its sequence and coder state
// and drops its first block.
struct TalkBackStart
{
    juce::String host;
    int port = 2074;
};

// The audio object with its player and the player's talk-back sender.
class AudioService
{
public:
    virtual ~AudioService() = default;
    virtual void stopTalkBack() = 0;
    virtual bool hasTalkBackSender() = 0;
    // Sets the sender's destination and enables capture.
    virtual void startTalkBack(const TalkBackStart& settings) = 0;
    // AudioObject::pushAudio with the block as it came from the stream (stream thread).
    virtual void pushAudio(const void* blockHeader, const void* data, int length, int selectedChannel) = 0;
};

// The layout document and the view state written into it when a palette window closes.
class LayoutService
{
public:
    virtual ~LayoutService() = default;
    virtual bool freestyleMode() = 0;
    virtual bool dualView() = 0;
    virtual int dualViewNum() = 0;
    virtual juce::String mainViewKey() = 0;
    virtual juce::var centreViewLayout() = 0;   // the centre view's state-out value
    virtual juce::var dualViewLayout() = 0;     // MainContentComponent::getDualViewLayout
    // LayoutDocument::setLayoutFile, the document's changed flag and its save to its own file
    // without dialogs. Only called while a layout document exists.
    virtual bool hasLayoutDocument() = 0;
    virtual void setLayoutFile(const juce::String& key, const juce::var& value) = 0;
    virtual void setLayoutChanged() = 0;
    virtual void saveLayoutDocument() = 0;
};

// The main content component's own operations that delayed commands reach.
class OwnerService
{
public:
    virtual ~OwnerService() = default;
    // Removes a palette window from the palette list and deletes it (locks the layout).
    virtual void removeExtraWindow(juce::Component* window) = 0;
    // Saves the settings document to its own file without any dialog.
    virtual void saveSettingsDocument() = 0;
};

// Answers, at the moment of asking, which services exist. Defaults: none does.
class Services
{
public:
    virtual ~Services() = default;
    virtual AlarmReceiverService* alarmReceiver() { return nullptr; }
    virtual MenuActionService* menuActions() { return nullptr; }
    virtual MqttService* mqtt() { return nullptr; }
    virtual ActiveAlarmService* activeAlarms() { return nullptr; }
    virtual AudioService* audio() { return nullptr; }
    virtual LayoutService* layout() { return nullptr; }
    virtual OwnerService* owner() { return nullptr; }
};

constexpr int talkBackPort = 2074;
constexpr int windowDeleteDelayMs = 100;

// Whether an audio block of a device stream is played: selected channel 4 plays channels 1 and
// 2; any other non-zero selection plays its own channel and the raw channel 37.
bool shouldPlayAudioBlock(int rawChannel, int selectedChannel);

class MessageRouter
{
public:
    // bus: the main content component's own action broadcaster (the program-wide bus).
    MessageRouter(juce::ActionBroadcaster& bus, Services& services);
    ~MessageRouter();

    // MainContentComponent::processMessage (any thread).
    void processMessage(const juce::var& message);
    // MainContentComponent::actionListenerCallback: the global store's bus (message thread).
    void actionListenerCallback(const juce::String& messageText);
    // MainContentComponent::handleWindowAction: palette windows (message thread).
    void handleWindowAction(juce::Component* sender, const juce::var& message);
    // HttpServerObject::Listener (server thread). The command goes on the bus; while
    // maxHttpCommandsInFlight of them have not reached the bus's listeners yet, the server
    // thread waits (until its thread is asked to end): a sender posting large commands
    // without pause filled the message queue, and the message thread fell minutes behind.
    void onHttpCommand(const juce::var& command, int unused);
    static constexpr int maxHttpCommandsInFlight = 2;
    // usbTelemKbd::Listener (keyboard thread).
    void onTelemetryKey(int keyCode);
    // MQTTThreadObject::Listener (MQTT thread): handed over to the message thread, as many as
    // have come at a time and no more than the store's queue holds (the oldest go first).
    void onMqttMessage(const juce::var& message);
    // AlmRcvObject::Listener (alarm threads): handed over to the message thread through the
    // alarm inbox, at the pace it takes alarms in.
    void onAlarmMessage(const juce::var& message);
    // MainContentComponent::onAudioStreamUnpack (stream thread). headerChannel is the block
    // header's channel number; the header itself is handed on untouched.
    void onAudioStreamUnpack(int headerChannel, const void* blockHeader, const void* data, int length,
                             int selectedChannel);
    // MainContentComponent::setLayoutLock.
    void setLayoutLock(bool locked);
    // MainContentComponent::timerCallback, every 100 ms: the global store's dump from entry 2
    // into "Internal Variables", while a listener of that variable shows it and the store's
    // variables may have changed since the last dump.
    void updateInternalVariables();

    // Delayed commands and window deletions waiting for their timer.
    int getNumPendingCommands() const;

private:
    class DelayedCommand;
    class DelayedWindowDelete;

    void broadcast(const juce::var& message);
    void startDelayedCommand(const juce::var& command);
    void runDelayedCommand(const juce::var& command);
    void finished(juce::Timer* timer);
    void storeViewState(LayoutService& layout);
    void handleAudioComponentMessage(const juce::var& message);
    void refuseTalkBack(const juce::String& host, const juce::String& reason);
    void postToMessageThread(std::function<void()> work);

    juce::ActionBroadcaster& bus;
    Services& services;
    std::vector<std::unique_ptr<juce::Timer>> pending;
    struct Anchor;
    std::shared_ptr<Anchor> anchor;
    // What the last dump of "Internal Variables" was made from (message thread).
    uint64_t dumpedAtChange = 0;
    const SysVarStoreVer2* dumpedStore = nullptr;
    struct CommandGate;
    std::shared_ptr<CommandGate> httpCommands;   // shared with the message thread's posts
    struct MqttHandOver;
    std::shared_ptr<MqttHandOver> mqttHandOver;  // filled on the MQTT thread, taken on the message thread
    std::unique_ptr<AlarmInbox> alarmInbox;

    JUCE_DECLARE_NON_COPYABLE(MessageRouter)
};
}
