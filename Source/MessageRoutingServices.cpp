/*
 * Joins the main content component to the routing logic in both directions through a single
 * object. Callbacks come in at the public overrides and go straight on to the router; the router
 * comes back through the private service interfaces, and those calls end at whatever object the
 * component holds at that moment. No worker pointer is kept here, so a worker may appear or go
 * between two messages. Nothing here locks or changes threads: a call runs on the thread its
 * caller uses.
 */
#include "MainContentComponent.h"
#include "MessageRouting.h"
#include "AudioObject.h"
#include "VideoObject.h"
#include <cstring>

namespace
{
// The main content component's router: hands every callback to a MessageRouter and answers the
// router's service questions from what the component owns at the moment of asking, so a worker
// that is gone (or not yet made) takes the router's "missing" path.
class ConsoleRouting final : public MainContentRouter,
                             private routing::Services,
                             private routing::AlarmReceiverService,
                             private routing::MenuActionService,
                             private routing::MqttService,
                             private routing::ActiveAlarmService,
                             private routing::AudioService,
                             private routing::LayoutService,
                             private routing::OwnerService
{
public:
    // The component serves twice, as the source of the workers and as the router's broadcaster.
    // The router receives this object as its Services while it is still being built, which works
    // because the base classes and the content reference are ready by then.
    explicit ConsoleRouting(MainContentComponent& owner) : content(owner), router(owner, *this) {}

    // MainContentRouter
    void processMessage(const juce::var& message) override { router.processMessage(message); }
    void actionListenerCallback(const juce::String& message) override { router.actionListenerCallback(message); }
    void handleWindowAction(juce::Component* sender, const juce::var& message) override
    {
        router.handleWindowAction(sender, message);
    }
    void onHttpCommand(const juce::var& command, int reserved) override { router.onHttpCommand(command, reserved); }
    void onTelemetryKey(int keyCode) override { router.onTelemetryKey(keyCode); }
    void onMqttMessage(const juce::var& message) override { router.onMqttMessage(message); }
    void onAlarmMessage(const juce::var& message) override { router.onAlarmMessage(message); }
    void onAudioStreamUnpack(const void* blockHeader, const void* data, int length, int selectedChannel) override
    {
        // The channel is read out here because the router takes it as a number of its own, while
        // the header pointer travels on unchanged and is read again in pushAudio.
        router.onAudioStreamUnpack(headerChannel(blockHeader), blockHeader, data, length, selectedChannel);
    }
    void timerCallback() override { router.updateInternalVariables(); }
    void setLayoutLock(bool locked) override { router.setLayoutLock(locked); }

private:
    // The device writes the channel as a plain 32-bit number; the router wants it signed.
    static int headerChannel(const void* blockHeader)
    {
        // A block without a header counts as channel 0.
        if (blockHeader == nullptr)
            return 0;
        AudioBlockHeader header;
        // Copied rather than cast, since a pointer into raw stream bytes promises no alignment for
        // the struct.
        std::memcpy(&header, blockHeader, sizeof header);
        // The cast through 32 bits keeps the sign: a stored 0xFFFFFFFF reaches the router as -1,
        // not as 4294967295.
        return (int) (juce::int32) header.channel;
    }

    // Services
    AlarmReceiverService* alarmReceiver() override { return content.getAlarmReceiver() != nullptr ? this : nullptr; }
    // The answer is this object and not the worker itself; it only says that the worker exists
    // now, and processAction looks the worker up again.
    MenuActionService* menuActions() override { return content.getMainActions() != nullptr ? this : nullptr; }
    MqttService* mqtt() override { return content.getMqttWorker() != nullptr ? this : nullptr; }
    ActiveAlarmService* activeAlarms() override { return content.getActiveAlarms() != nullptr ? this : nullptr; }
    AudioService* audio() override { return content.getAudioObject() != nullptr ? this : nullptr; }
    // Layout and owner are answered in every case, because the component itself stands behind
    // them. A missing layout document shows through hasLayoutDocument instead.
    LayoutService* layout() override { return this; }
    OwnerService* owner() override { return this; }

    // AlarmReceiverService
    void addPayload(const juce::var& message) override
    {
        // Asked for anew although alarmReceiver() has just answered; with no receiver left, the
        // message is dropped without a report.
        if (auto* receiver = content.getAlarmReceiver())
            receiver->addPayload(message);
    }
    void sendToGroup(const juce::var& message) override
    {
        if (auto* receiver = content.getAlarmReceiver())
            receiver->sendToGroup(message);
    }
    void sendListToGroup(const juce::var& rows) override
    {
        // The list travels through the router as a plain var and is turned back into its
        // OutgoingMessages form only here, at the receiver.
        if (auto* receiver = content.getAlarmReceiver())
            receiver->sendListToGroup(OutgoingMessages::from(rows));
    }

    // MenuActionService
    void processAction(const juce::var& message) override
    {
        if (auto* actions = content.getMainActions())
            actions->processAction(message);
    }

    // MqttService
    void addCommand(const juce::var& message) override
    {
        if (auto* worker = content.getMqttWorker())
            worker->addCommand(message);
    }

    // ActiveAlarmService
    void selectAlarmCamera(const juce::String& alarmId) override
    {
        if (auto* alarms = content.getActiveAlarms())
            alarms->selectAlarmCamera(alarmId);
    }
    void removeAlarm(const juce::String& alarmId) override
    {
        if (auto* alarms = content.getActiveAlarms())
            alarms->removeAlarm(alarmId);
    }
    void highlightOnly(const juce::String& alarmId) override
    {
        if (auto* alarms = content.getActiveAlarms())
            alarms->setHighlighted(alarmId);
    }
    void handleMessage(const juce::var& message) override
    {
        if (auto* alarms = content.getActiveAlarms())
            alarms->handleMessage(message);
    }
    void addActivation(PreparedAlarm& prepared) override
    {
        // The prepared alarm is passed on by reference; without an alarm list it stays as the
        // caller made it.
        if (auto* alarms = content.getActiveAlarms())
            alarms->addActivation(prepared);
    }

    // AudioService
    void stopTalkBack() override
    {
        // Stopping needs just the audio object, whereas starting also requires its player.
        if (auto* audioObject = content.getAudioObject())
            audioObject->stopChallenge();
    }
    bool hasTalkBackSender() override
    {
        auto* audioObject = content.getAudioObject();
        // The sender belongs to the player, so an audio object without a player counts as having
        // none.
        return audioObject != nullptr && audioObject->getPlayer() != nullptr;
    }
    void startTalkBack(const routing::TalkBackStart& start) override
    {
        // Repeats the test of hasTalkBackSender, so a start whose player has gone since then does
        // nothing.
        if (auto* audioObject = content.getAudioObject(); audioObject != nullptr && audioObject->getPlayer() != nullptr)
            audioObject->startChallenge(start.host, start.port);
    }
    void pushAudio(const void* blockHeader, const void* data, int length, int selectedChannel) override
    {
        auto* audioObject = content.getAudioObject();
        // The length has to be positive before the cast to unsigned below: -1 would turn into
        // 4294967295 bytes.
        if (audioObject == nullptr || blockHeader == nullptr || data == nullptr || length <= 0)
            return;
        AudioBlockHeader header;
        std::memcpy(&header, blockHeader, sizeof header);
        audioObject->pushAudio(header, static_cast<const uint8_t*>(data), (unsigned) length, selectedChannel);
    }

    // LayoutService
    bool freestyleMode() override { return content.isFreestyleMode(); }
    bool dualView() override { return content.isDualView(); }
    int dualViewNum() override { return content.getDualViewNum(); }
    juce::String mainViewKey() override { return content.getMainViewKey(); }
    juce::var centreViewLayout() override
    {
        // Stays a void var when there is no centre view, so the caller gets an empty state and not
        // an error.
        juce::var state;
        if (auto* view = content.getCentreView())
            view->saveState(state);
        return state;
    }
    juce::var dualViewLayout() override { return content.getDualViewLayout(); }
    bool hasLayoutDocument() override { return content.getLayoutDocument() != nullptr; }
    void setLayoutFile(const juce::String& key, const juce::var& value) override
    {
        // Changes the document in memory only; writing it to disk takes the separate
        // saveLayoutDocument call.
        if (auto* document = content.getLayoutDocument())
            document->setLayoutProperty(key, value);
    }
    void setLayoutChanged() override
    {
        if (auto* document = content.getLayoutDocument())
            document->setChangedFlag(true);
    }
    void saveLayoutDocument() override
    {
        // Saves to the file the document already has, with all four options off, so that no
        // question or message interrupts the caller. The result is not looked at.
        if (auto* document = content.getLayoutDocument())
            document->saveAs(document->getFile(), false, false, false, false);
    }

    // OwnerService
    void removeExtraWindow(juce::Component* window) override { content.removeExtraWindow(window); }
    void saveSettingsDocument() override { content.keepSettings(); }

    // Declared before the router, so it is set before the router is built and outlives it when
    // this object is destroyed.
    MainContentComponent& content;
    routing::MessageRouter router;
};
}

std::unique_ptr<MainContentRouter> createMainContentRouter(MainContentComponent& owner)
{
    // The caller owns the router, which holds plain references to the component and must therefore
    // not outlive it.
    return std::make_unique<ConsoleRouting>(owner);
}
