#include "MessageRouting.h"
#include "ActiveAlarms.h"
#include "AlarmInbox.h"
#include "Utilities.h"
#include "CrashLog.h"
#include "Logging.h"
#include "SysVarStoreVer2.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace routing
{
namespace
{
juce::String text(const juce::var& message, const char* key)
{
    return message[key].toString();
}

juce::var makeMessage(std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* object = new juce::DynamicObject();
    for (auto& [key, value] : keys)
        object->setProperty(key, value);
    return juce::var(object);
}

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
}

bool shouldPlayAudioBlock(int rawChannel, int selectedChannel)
{
    const int c = rawChannel % 32;   // C++ keeps the sign of the dividend, as the header's number has
    if (selectedChannel == 4 && (c == 1 || c == 2))
        return true;
    return selectedChannel != 0 && (c == selectedChannel || rawChannel == 37);
}

//==============================================================================
// Lets work posted to the message thread find out whether its router still exists.
// Set and cleared only on the message thread, where the posted work also runs.
struct MessageRouter::Anchor
{
    MessageRouter* router = nullptr;
};

class MessageRouter::DelayedCommand : public juce::Timer
{
public:
    DelayedCommand(MessageRouter& o, const juce::var& c) : owner(o), command(c.clone())
    {
        startTimer(juce::jmax(1, (int) command["delay"]));
    }
    void timerCallback() override
    {
        stopTimer();
        const auto toRun = command;
        auto& router = owner;
        router.finished(this);   // deletes this
        router.runDelayedCommand(toRun);
    }

private:
    MessageRouter& owner;
    juce::var command;
};

class MessageRouter::DelayedWindowDelete : public juce::Timer
{
public:
    DelayedWindowDelete(MessageRouter& o, juce::Component* w) : owner(o), window(w)
    {
        startTimer(windowDeleteDelayMs);
    }
    void timerCallback() override
    {
        stopTimer();
        auto* toRemove = window;
        auto& router = owner;
        router.finished(this);   // deletes this
        if (auto* o = router.services.owner())
            o->removeExtraWindow(toRemove);
    }

private:
    MessageRouter& owner;
    juce::Component* window;
};

// The control server's commands that are on the bus and have not reached its listeners.
struct MessageRouter::CommandGate
{
    std::mutex lock;
    std::condition_variable changed;
    int inFlight = 0;
};

// Received MQTT messages on their way to the message thread, bounded as the store's queue is:
// a broker may deliver thousands a second, and each posted on its own would fill the message
// queue with copies. One post takes all that have come since the last one.
struct MessageRouter::MqttHandOver
{
    std::mutex lock;
    std::deque<juce::String> waiting;
    size_t bytes = 0;
    int dropped = 0;
    size_t tooLarge = 0;   // the largest message that alone passed the bound
    bool posted = false;
};

//==============================================================================
MessageRouter::MessageRouter(juce::ActionBroadcaster& busToUse, Services& servicesToUse)
    : bus(busToUse), services(servicesToUse), anchor(std::make_shared<Anchor>()), httpCommands(std::make_shared<CommandGate>()),
      mqttHandOver(std::make_shared<MqttHandOver>())
{
    anchor->router = this;
    alarmInbox = std::make_unique<AlarmInbox>([this](AlarmInbox::Entry& entry) {
        auto* alarms = services.activeAlarms();
        if (alarms == nullptr)
            return;
        if (entry.activation != nullptr)
            alarms->addActivation(*entry.activation);
        else
            alarms->handleMessage(entry.message);
    });
}

MessageRouter::~MessageRouter()
{
    alarmInbox = nullptr;
    anchor->router = nullptr;
    pending.clear();
}

int MessageRouter::getNumPendingCommands() const
{
    return (int) pending.size();
}

void MessageRouter::broadcast(const juce::var& message)
{
    bus.sendActionMessage(jsonTextForListeners(message));
}

void MessageRouter::postToMessageThread(std::function<void()> work)
{
    auto keep = anchor;
    juce::MessageManager::callAsync([keep, work = std::move(work)] {
        if (keep->router != nullptr)
            work();
    });
}

void MessageRouter::finished(juce::Timer* timer)
{
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (it->get() == timer)
        {
            pending.erase(it);
            return;
        }
}

void MessageRouter::startDelayedCommand(const juce::var& command)
{
    // Timers and the pending list belong to the message thread; the site database and the SAP
    // listener call processMessage from their own threads.
    if (onMessageThread())
    {
        pending.push_back(std::make_unique<DelayedCommand>(*this, command));
        return;
    }
    auto copy = command.clone();
    postToMessageThread([this, copy] { pending.push_back(std::make_unique<DelayedCommand>(*this, copy)); });
}

void MessageRouter::runDelayedCommand(const juce::var& command)
{
    const auto action = text(command, "action");
    if (action == "onload")
        processMessage(command["cmd"].clone());
    else if (text(command, "type") == "LayoutChanged")
    {
        if (auto* menu = services.menuActions())
            menu->processAction(command);
    }
    else if (action == "autosave")
    {
        if (auto* o = services.owner())
            o->saveSettingsDocument();
    }
    else if (action == "PreserveConnectionDetails")
        broadcast(command["cmd"]);
}

//==============================================================================
void MessageRouter::processMessage(const juce::var& message)
{
    const auto type = text(message, "type");
    auto* alarms = services.alarmReceiver();

    if (type == "AlarmMessage" && text(message, "action") == ActiveAlarms::groupListAction)
    {
        // The list's rows are one object, handed on as it is: never cloned, never written out
        // (without a receiver there is no group to send them to).
        if (alarms != nullptr)
            alarms->sendListToGroup(message["rows"]);
        return;
    }
    if (type == "BroadcastMessage" || (type == "AlarmMessage" && alarms != nullptr))
    {
        if (alarms != nullptr)
        {
            if (text(message, "action") == "payload")
                alarms->addPayload(message.clone());
            else
                alarms->sendToGroup(message.clone());
        }
        return;
    }
    if (type == "MainAction" || type == "MenuAction")
    {
        if (auto* menu = services.menuActions())
            menu->processAction(message);
        return;
    }
    if (type == "LayoutChanged" || type == "AsyncCommand")
    {
        startDelayedCommand(message);
        return;
    }
    if (type == "AlarmScriptMessage")
    {
        // The scripts' alarm stack follows the active alarms (duplicates are dropped there).
        if (auto* store = SysVarStoreVer2::getGlobalStore())
        {
            const auto action = text(message, "action");
            if (action == "activation")
                store->pushAlarmStackEntry(text(message, "almid"), text(message, "payload"));
            else if (action == "remove")
                store->getAlarmStackEntry(2, text(message, "almid"));
        }
    }
    if (text(message, "origin") != "AudioComponent")
    {
        broadcast(message);
        return;
    }
    handleAudioComponentMessage(message);
}

void MessageRouter::handleAudioComponentMessage(const juce::var& message)
{
    if (text(message, "type") != "ControlModeChange" || text(message, "action") != "change")
        return;
    const auto param = message["param"].clone();
    if (text(param, "type") != "challenge")
    {
        broadcast(message);
        return;
    }
    const auto action = text(param, "action");
    auto* audio = services.audio();
    if (action == "start")
    {
        const auto host = text(param, "host");
        if (host.isEmpty())
            return refuseTalkBack(host, "no device has reported its address yet; show one of its cameras live first");
        if (audio == nullptr)
            return refuseTalkBack(host, "the console has no audio device");
        audio->stopTalkBack();
        if (!audio->hasTalkBackSender())
            return refuseTalkBack(host, "the console has no microphone to send from");
        TalkBackStart start;
        start.host = host;
        start.port = talkBackPort;
        audio->startTalkBack(start);
    }
    else if (action == "stop")
    {
        if (audio != nullptr)
            audio->stopTalkBack();
    }
}

// {"type" "TalkBack", "origin" "MainContentComponent", "action" "refused", "host", "reason"}: the
// audio controls switch their talk-back button off again and tell the operator why.
void MessageRouter::refuseTalkBack(const juce::String& host, const juce::String& reason)
{
    logPrintf("Talk-back to <%s> not started: %s", host.toRawUTF8(), reason.toRawUTF8());
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "TalkBack");
    m->setProperty("origin", "MainContentComponent");
    m->setProperty("action", "refused");
    m->setProperty("host", host);
    m->setProperty("reason", reason);
    broadcast(juce::var(m));
}

void MessageRouter::actionListenerCallback(const juce::String& messageText)
{
    const auto message = parseUntrustedJson(messageText);
    const auto type = text(message, "type");
    const auto action = text(message, "action");

    if (type == "ScriptChange")
    {
        // The global store's own listener carries out "setValue".
        if (action != "setValue")
            bus.sendActionMessage(messageText);
        return;
    }
    if (type == "mqttMessage")
    {
        if (auto* mqtt = services.mqtt())
        {
            if (action == "connection" || action == "publish" || action == "subscribe" || action == "unsubscribe")
                mqtt->addCommand(message);
            return;
        }
        bus.sendActionMessage(messageText);
        return;
    }
    if (type == "AudioMessage" || type == "LayoutControl")
    {
        if (auto* menu = services.menuActions())
            menu->processAction(message);
        return;
    }
    if (type == "AlarmDatabase")
    {
        if (auto* alarms = services.activeAlarms())
        {
            const auto alarmId = text(message, "alm_id");
            if (action == "select_camera")
            {
                alarms->selectAlarmCamera(alarmId);
                const auto highlight = message["highlight"];
                if (highlight.isBool() && (bool) highlight)
                    alarms->highlightOnly(alarmId);
            }
            else if (action == "remove")
                alarms->removeAlarm(alarmId);
        }
        bus.sendActionMessage(messageText);
        return;
    }
    bus.sendActionMessage(messageText);
}

void MessageRouter::handleWindowAction(juce::Component* sender, const juce::var& message)
{
    const auto type = text(message, "type");
    if (type == "AsyncCommand")
    {
        startDelayedCommand(message);
        return;
    }
    if (type != "WindowAction" || text(message, "action") != "close")
        return;

    pending.push_back(std::make_unique<DelayedWindowDelete>(*this, sender));

    if (text(message, "origin") == "ToolbarContainer")
        if (auto* layout = services.layout(); layout != nullptr && layout->hasLayoutDocument())
            storeViewState(*layout);
}

void MessageRouter::storeViewState(LayoutService& layout)
{
    const auto key = layout.mainViewKey();
    const auto centre = layout.centreViewLayout();
    layout.setLayoutFile("freestyleMode", layout.freestyleMode());
    layout.setLayoutFile("dualView", layout.dualView());
    layout.setLayoutFile("dualViewNum", layout.dualViewNum());
    layout.setLayoutFile(key, centre);
    layout.setLayoutFile(key + "-dualView", layout.dualViewLayout());
    layout.setLayoutChanged();
    layout.saveLayoutDocument();
}

void MessageRouter::onHttpCommand(const juce::var& command, int)
{
    if ((bool) command["LayoutFile"])
        return;
    const auto gate = httpCommands;
    {
        std::unique_lock<std::mutex> held(gate->lock);
        // (The message thread itself never waits for its own queue.)
        while (gate->inFlight >= maxHttpCommandsInFlight && ! juce::Thread::currentThreadShouldExit() && ! onMessageThread())
            gate->changed.wait_for(held, std::chrono::milliseconds(50));
        ++gate->inFlight;
    }
    broadcast(command);
    // Posted after the listeners' deliveries, so it runs once they all have.
    juce::MessageManager::callAsync([gate] {
        {
            const std::lock_guard<std::mutex> held(gate->lock);
            --gate->inFlight;
        }
        gate->changed.notify_all();
    });
}

void MessageRouter::onTelemetryKey(int keyCode)
{
    broadcast(makeMessage({ { "type", "usbTelemKbd" }, { "origin", "MainContentComponent" }, { "uvk_code", keyCode } }));
}

void MessageRouter::onMqttMessage(const juce::var& message)
{
    if (text(message, "type") != "MqttMessage")
        return;
    const auto messageText = juce::JSON::toString(message, false);
    const size_t bytes = messageText.getNumBytesAsUTF8();
    auto& handOver = *mqttHandOver;
    {
        const std::lock_guard<std::mutex> held(handOver.lock);
        if (bytes > SysVarStoreVer2::maxMqttMessageBytes)
        {
            ++handOver.dropped;
            handOver.tooLarge = std::max(handOver.tooLarge, bytes);
            return;
        }
        while (! handOver.waiting.empty()
               && ((int) handOver.waiting.size() >= SysVarStoreVer2::maxMqttMessages
                   || handOver.bytes + bytes > SysVarStoreVer2::maxMqttMessageBytes))
        {
            handOver.bytes -= handOver.waiting.front().getNumBytesAsUTF8();
            handOver.waiting.pop_front();
            ++handOver.dropped;
        }
        handOver.waiting.push_back(messageText);
        handOver.bytes += bytes;
        if (std::exchange(handOver.posted, true))
            return;
    }
    // The store's MQTT queue is only touched on the message thread.
    postToMessageThread([handOverToTake = mqttHandOver] {
        std::deque<juce::String> taken;
        int dropped = 0;
        size_t tooLarge = 0;
        {
            const std::lock_guard<std::mutex> held(handOverToTake->lock);
            taken.swap(handOverToTake->waiting);
            handOverToTake->bytes = 0;
            dropped = std::exchange(handOverToTake->dropped, 0);
            tooLarge = std::exchange(handOverToTake->tooLarge, 0);
            handOverToTake->posted = false;
        }
        auto* store = SysVarStoreVer2::getGlobalStore();
        if (store == nullptr)
            return;
        store->mqttNoteDroppedMessages(dropped, tooLarge);
        for (const auto& text : taken)
            store->mqttPushMessage(juce::String(), text);
    });
}

void MessageRouter::onAlarmMessage(const juce::var& message)
{
    // An activation is cut and parsed here, on the receiver's thread: a peer's alarm may be
    // megabytes long, and the message thread only adds the result to the list.
    alarmInbox->post(message);
}

void MessageRouter::onAudioStreamUnpack(int headerChannel, const void* blockHeader, const void* data, int length,
                                        int selectedChannel)
{
    auto* audio = services.audio();
    if (audio == nullptr || !shouldPlayAudioBlock(headerChannel, selectedChannel))
        return;
    try
    {
        audio->pushAudio(blockHeader, data, length, selectedChannel);
    }
    BT_CATCH_AND_REPORT("MainContentComponent::onAudioStreamUnpack")
}

void MessageRouter::setLayoutLock(bool locked)
{
    broadcast(makeMessage({ { "type", "LayoutChanged" },
                            { "origin", "MainContentComponent" },
                            { "action", "lock" },
                            { "mode", locked } }));
}

void MessageRouter::updateInternalVariables()
{
    // The dump is made only while something shows it and something may have changed since the
    // last one: a script's store of thousands of variables was written out every 100 ms.
    auto* store = SysVarStoreVer2::getGlobalStore();
    if (store == nullptr || ! store->isVariableHeard(SysVarStoreVer2::internalVariablesName))
        return;
    const auto changes = SyncValueSource::getChangeCount();
    if (changes == dumpedAtChange && store == dumpedStore)
        return;
    const auto dump = store->dumpVariables(2);
    const bool differs = store->getVariableValue(SysVarStoreVer2::internalVariablesName).toString() != dump;
    if (differs)
        store->setVariable(SysVarStoreVer2::internalVariablesName, dump);
    // The dump's own write is no change that the next dump would show; any other since counts.
    dumpedAtChange = changes + (differs ? 1 : 0);
    dumpedStore = store;
}
}
