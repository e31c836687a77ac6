#include "MQTTThreadObject.h"
#include "Logging.h"
#include "Utilities.h"

#include <poll.h>

namespace
{
// The library's own loop waits with select(), which cannot watch a descriptor numbered 1024
// or above; the console raises its descriptor limit, so its broker connections may get such
// numbers. The connection is watched with poll() instead and served with the library's read,
// write and housekeeping steps, which is what its loop does after the wait.
void serviceBroker(mqtt_kavro& broker, int timeoutMs)
{
    const int fd = broker.socket();
    if (fd < 0)
    {
        broker.loop_misc();
        return;
    }
    pollfd watched { fd, (short) (POLLIN | (broker.want_write() ? POLLOUT : 0)), 0 };
    if (::poll(&watched, 1, timeoutMs) > 0)
    {
        int rc = MOSQ_ERR_SUCCESS;
        if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            rc = broker.loop_read(1);
        if (rc == MOSQ_ERR_SUCCESS && (watched.revents & POLLOUT) != 0 && broker.socket() >= 0)
            broker.loop_write(1);
    }
    broker.loop_misc();
}
}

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
    {
        const juce::ScopedLock held(queueLock);
        commands.add(text);
    }
    notify();
}

void MQTTThreadObject::run()
{
    logPrintf("MQTTThreadObject started");
    while (! threadShouldExit())
    {
        // The batch is taken out of the queue and carried out without the lock: a caller of
        // addCommand (the message thread) never waits for a connect or a send.
        juce::StringArray batch;
        {
            const juce::ScopedLock held(queueLock);
            batch.swapWith(commands);
        }
        for (const auto& text : batch)
            dispatch(parseUntrustedJson(text));
        giveUpUnansweredConnects();
        if (broker1 != nullptr)
            serviceBroker(*broker1, loopTimeoutMs);
        if (broker2 != nullptr)
            serviceBroker(*broker2, loopTimeoutMs);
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
    {
        *slot = mqtt_kavro::forSite(clientId, siteId, port);
        if (*slot == nullptr)
        {
            // Nothing to connect to: the slot stays free, so a later connect for this broker
            // (once the site has a broker address) is carried out.
            logPrintf("MQTT broker %d: site %s has no broker address in the site database; not connected", broker,
                      siteId.toRawUTF8());
            sendDisconnect(MOSQ_ERR_NOT_FOUND);
            return;
        }
    }
    else
        *slot = std::make_unique<mqtt_kavro>(clientId, command.getProperty("host", {}).toString(), port,
                                             command.getProperty("user", {}).toString(),
                                             command.getProperty("pw", {}).toString());
    (*slot)->addListener(this);
}

void MQTTThreadObject::giveUpUnansweredConnects()
{
    const int limit = connectTimeLimitMs.load();
    int broker = 0;
    for (auto* slot : { &broker1, &broker2 })
    {
        ++broker;
        if (*slot == nullptr || (*slot)->hasAnswered())
            continue;
        const bool failed = (*slot)->connectFailedToStart();
        if (! failed && (*slot)->millisecondsSinceConnect() < limit)
            continue;
        // A broker that never answers (a host that drops the connection request, a listener
        // that never accepts) would otherwise hold the slot with a connect that never ends.
        // The slot is freed so that a later connect for this broker tries again.
        if (failed)
            logPrintf("MQTT broker %d: the connect could not start; given up", broker);
        else
            logPrintf("MQTT broker %d: no answer within %d ms; the connect is given up", broker, limit);
        slot->reset();
        sendDisconnect(failed ? MOSQ_ERR_NO_CONN : MOSQ_ERR_TIMEOUT);
    }
}

void MQTTThreadObject::sendDisconnect(int code)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", "MqttMessage");
    object->setProperty("action", "disconnect");
    object->setProperty("code", code);
    onMqttMessage(juce::var(object));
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
