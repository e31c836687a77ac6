#include "MQTTThreadObject.h"
#include "Logging.h"
#include "Utilities.h"

MQTTThreadObject::MQTTThreadObject() : juce::Thread("MQTTThreadObject")
{
    mosqpp::lib_init();
    startThread();
}

MQTTThreadObject::~MQTTThreadObject()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit(-1);
    broker1.reset();
    broker2.reset();
    mosqpp::lib_cleanup();
    const juce::ScopedLock held(queueLock);
    commands.clear();
}

void MQTTThreadObject::addCommand(const juce::var& command)
{
    const auto text = juce::JSON::toString(command);
    const juce::ScopedLock held(queueLock);
    commands.add(text);
}

void MQTTThreadObject::run()
{
    logPrintf("MQTTThreadObject started");
    while (! threadShouldExit())
    {
        // Callers of addCommand wait for the lock; the worker never does.
        if (queueLock.tryEnter())
        {
            while (! commands.isEmpty())
            {
                dispatch(parseUntrustedJson(commands[0]));
                commands.remove(0);
            }
            queueLock.exit();
        }
        if (broker1 != nullptr)
            broker1->loop(loopTimeoutMs, 1);
        if (broker2 != nullptr)
            broker2->loop(loopTimeoutMs, 1);
        wait(cycleSleepMs);
    }
    logPrintf("MQTTThreadObject finished");
}

void MQTTThreadObject::dispatch(const juce::var& command)
{
    const auto action = command.getProperty("action", {}).toString();
    if (action == "connection")
        connectTo(command);
    else if (action == "subscribe")
        subscribe(command);
    else if (action == "unsubscribe")
        unsubscribe(command);
    else if (action == "publish")
        publish(command);
}

void MQTTThreadObject::connectTo(const juce::var& command)
{
    const int broker = (int) command.getProperty("broker", {});
    const int connect = (int) command.getProperty("connect", {});
    logPrintf("MQTTThreadObject connectTo");
    std::unique_ptr<mqtt_kavro>* slot = broker == 1 ? &broker1 : broker == 2 ? &broker2 : nullptr;
    if (slot == nullptr)
        return;
    if (connect == 0)
    {
        slot->reset();
        return;
    }
    if (*slot != nullptr)
        return;

    const auto clientId = "Tarnwell" + makeRandomString();
    const auto siteId = command.getProperty("siteid", {}).toString();
    const int port = (int) command.getProperty("port", {});
    if (siteId.isNotEmpty())
        *slot = std::make_unique<mqtt_kavro>(clientId, siteId, port);
    else
        *slot = std::make_unique<mqtt_kavro>(clientId, command.getProperty("host", {}).toString(), port,
                                             command.getProperty("user", {}).toString(),
                                             command.getProperty("pw", {}).toString());
    (*slot)->addListener(this);
}

void MQTTThreadObject::subscribe(const juce::var& command)
{
    logPrintf("MQTTThreadObject subscribe");
    const int mask = (int) command.getProperty("mask", {});
    const auto topic = command.getProperty("topic", {}).toString();
    if ((mask & 1) != 0 && broker1 != nullptr)
        broker1->subscribeTopic(topic);
    if ((mask & 2) != 0 && broker2 != nullptr)
        broker2->subscribeTopic(topic);
}

void MQTTThreadObject::unsubscribe(const juce::var& command)
{
    logPrintf("MQTTThreadObject unsubscribe");
    const int mask = (int) command.getProperty("mask", {});
    const auto topic = command.getProperty("topic", {}).toString();
    if ((mask & 1) != 0 && broker1 != nullptr)
        broker1->unsubscribeTopic(topic);
    if ((mask & 2) != 0 && broker2 != nullptr)
        broker2->unsubscribeTopic(topic);
}

void MQTTThreadObject::publish(const juce::var& command)
{
    logPrintf("MQTTThreadObject publish");
    const int mask = (int) command.getProperty("mask", {});
    const auto topic = command.getProperty("topic", {}).toString();
    const auto payload = command.getProperty("payload", {}).toString();
    const int qos = (int) command.getProperty("qos", {});
    if ((mask & 1) != 0 && broker1 != nullptr)
        broker1->publishMessage(topic, payload, qos);
    if ((mask & 2) != 0 && broker2 != nullptr)
        broker2->publishMessage(topic, payload, qos);
}

void MQTTThreadObject::onMqttMessage(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.onMqttMessage(message); });
}
