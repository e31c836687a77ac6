#include "MQTTThreadObject.h"
#include "Logging.h"
#include "Utilities.h"

#include <poll.h>

namespace
{
// Whether more bytes wait on the descriptor now.
bool readable(int fd)
{
    pollfd watched { fd, POLLIN, 0 };
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Reads the packets that have arrived, up to a turn's share; true when more are waiting. The
// library reads one packet a call and keeps no bytes of the next, so the descriptor tells
// whether another one has come. Reading one packet a turn let a busy publisher's traffic pile
// up in the socket, and the broker's answer to the keep-alive ping waited behind it until the
// library gave the connection up.
bool readArrived(mqtt_kavro& broker, int fd)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int packets = 0; packets < MQTTThreadObject::maxPacketsPerTurn; ++packets)
    {
        if (broker.loop_read(1) != MOSQ_ERR_SUCCESS || broker.socket() != fd || ! readable(fd))
            return false;
        if (juce::Time::getMillisecondCounterHiRes() - started > MQTTThreadObject::readTurnMs)
            return true;
    }
    return true;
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
    bool moreWaiting = false;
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
        reconnectLostBrokers();
        moreWaiting = serviceBrokers(moreWaiting ? 0 : cycleWaitMs);
    }
    logPrintf("MQTTThreadObject finished");
}

// The library's own loop waits with select(), which cannot watch a descriptor numbered 1024
// or above; the console raises its descriptor limit, so its broker connections may get such
// numbers. The connections are watched with poll() instead and served with the library's read,
// write and housekeeping steps, which is what its loop does after the wait. Each broker reads at
// most a turn's share before the other one and the queued commands have their turn.
bool MQTTThreadObject::serviceBrokers(int waitMs)
{
    mqtt_kavro* clients[2] = { broker1.get(), broker2.get() };
    pollfd watched[2] {};
    mqtt_kavro* watchedClient[2] = {};
    nfds_t count = 0;
    for (auto* client : clients)
    {
        if (client == nullptr || client->socket() < 0)
            continue;
        watched[count] = { client->socket(), (short) (POLLIN | (client->want_write() ? POLLOUT : 0)), 0 };
        watchedClient[count++] = client;
    }
    if (count == 0)
        wait(waitMs);   // commands wake it
    else if (::poll(watched, count, waitMs) < 0)
        for (auto& w : watched)
            w.revents = 0;

    bool moreWaiting = false;
    for (nfds_t i = 0; i < count; ++i)
    {
        auto& client = *watchedClient[i];
        const int fd = watched[i].fd;
        if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            moreWaiting = readArrived(client, fd) || moreWaiting;
        if ((watched[i].revents & POLLOUT) != 0 && client.socket() == fd)
            client.loop_write(1);
    }
    // The keep-alive ping and its check, and the retries of unanswered QoS messages.
    for (auto* client : clients)
        if (client != nullptr)
            client->loop_misc();
    return moreWaiting;
}

void MQTTThreadObject::reconnectLostBrokers()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    int broker = 0;
    for (auto* slot : { &broker1, &broker2 })
    {
        ++broker;
        if (*slot == nullptr || ! (*slot)->reconnectDue(now))
            continue;
        logPrintf("MQTT broker %d: connecting again after the connection was lost", broker);
        (*slot)->reconnectNow();
    }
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
