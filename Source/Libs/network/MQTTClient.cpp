#include "MQTTClient.h"
#include "Logging.h"
#include "NetworkSupport.h"
#include "ServicesSiteAccess.h"
#include "Utilities.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace
{
juce::var newMessage()
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", "MqttMessage");
    return juce::var(object);
}
}

mqtt_kavro::mqtt_kavro(const juce::String& clientId, const juce::String& host, int port,
                       const juce::String& user, const juce::String& password)
    : mosqpp::mosquittopp(clientId.toRawUTF8(), true)
{
    connectTo(host, port, user, password);
}

std::unique_ptr<mqtt_kavro> mqtt_kavro::forSite(const juce::String& clientId, const juce::String& siteId, int port)
{
    juce::String user, password, url;
    ServicesSiteAccess::use([&](ServicesSiteAccess& sites) {
        const auto record = sites.getServerDetailsFull(siteId);
        user = record.getProperty("user", {}).toString();
        password = record.getProperty("pass_mqtt", {}).toString();
        url = record.getProperty("url", {}).toString();
    });
    // The user name stays out of the log like passwords do; a broker address with credentials
    // in it is shown without them.
    logPrintf("mqtt_kavro site %s user %s broker %s", siteId.toRawUTF8(), user.isEmpty() ? "(none)" : "***",
              network::redactForLog(url).toRawUTF8());
    if (url.trim().isEmpty())
        return nullptr;
    return std::make_unique<mqtt_kavro>(clientId, url, port, user, password);
}

mqtt_kavro::~mqtt_kavro() = default;

void mqtt_kavro::connectTo(const juce::String& host, int port, const juce::String& user, const juce::String& password)
{
    username_pw_set(user.toRawUTF8(), password.toRawUTF8());
    connectStartedMs = juce::Time::getMillisecondCounterHiRes();
    // The connect must not wait for the broker: a host that drops the connection request
    // would hold the worker for the system's whole retry time (minutes). The handshake goes
    // on in loop(); the worker gives up on a broker that does not answer in time.
    const int rc = connect_async(host.toRawUTF8(), port, keepAliveSeconds);
    startFailed = rc != MOSQ_ERR_SUCCESS;
    if (startFailed)
        logPrintf("mqtt_kavro connect %s:%d: %s", network::redactForLog(host).toRawUTF8(), port,
                  rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosqpp::strerror(rc));
}

void mqtt_kavro::subscribeTopic(const juce::String& topic)
{
    if (subscribe(nullptr, topic.toRawUTF8(), 0) == MOSQ_ERR_SUCCESS)
        topics.addIfNotAlreadyThere(topic);
}

void mqtt_kavro::unsubscribeTopic(const juce::String& topic)
{
    unsubscribe(nullptr, topic.toRawUTF8());
    topics.removeString(topic);
}

void mqtt_kavro::scheduleReconnect()
{
    reconnectAtMs = juce::Time::getMillisecondCounterHiRes() + reconnectDelayMs;
    logPrintf("mqtt_kavro: connecting again in %d ms", reconnectDelayMs);
    reconnectDelayMs = std::min(reconnectDelayMs * 2, reconnectLongestDelayMs);
}

void mqtt_kavro::reconnectNow()
{
    reconnectAtMs = 0.0;
    reconnecting = true;
    const int rc = reconnect_async();
    if (rc == MOSQ_ERR_SUCCESS)
        return;
    // Nothing listens yet (a broker that is restarting): tried again later.
    logPrintf("mqtt_kavro reconnect: %s", rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosqpp::strerror(rc));
    scheduleReconnect();
}

void mqtt_kavro::publishMessage(const juce::String& topic, const juce::String& payload, int qos)
{
    const char* bytes = payload.toRawUTF8();
    publish(nullptr, topic.toRawUTF8(), (int) std::strlen(bytes), bytes, qos, false);
}

juce::String mqtt_kavro::textUpToZero(const void* data, size_t maxBytes)
{
    if (data == nullptr)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, maxBytes);
    const size_t n = zero != nullptr ? (size_t) (static_cast<const char*>(zero) - bytes) : maxBytes;
    return textFromBytes(bytes, n);
}

void mqtt_kavro::send(const juce::String& action)
{
    auto message = newMessage();
    message.getDynamicObject()->setProperty("action", action);
    send(message);
}

void mqtt_kavro::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.onMqttMessage(message); });
}

void mqtt_kavro::on_connect(int rc)
{
    answered = true;
    logPrintf("Connected with code %d.", rc);
    if (rc != 0)
    {
        accepted = false;
        reconnecting = false;
        return;
    }
    accepted = true;
    reconnectDelayMs = reconnectFirstDelayMs;
    if (std::exchange(reconnecting, false))
        for (const auto& topic : topics)
            subscribe(nullptr, topic.toRawUTF8(), 0);
    auto message = newMessage();
    message.getDynamicObject()->setProperty("action", "connected");
    message.getDynamicObject()->setProperty("code", 0);
    send(message);
}

void mqtt_kavro::on_disconnect(int rc)
{
    answered = true;
    logPrintf("Disconnected with code %d.", rc);
    if (rc != MOSQ_ERR_SUCCESS && accepted)
        scheduleReconnect();
    auto message = newMessage();
    message.getDynamicObject()->setProperty("action", "disconnect");
    message.getDynamicObject()->setProperty("code", rc);
    send(message);
}

void mqtt_kavro::on_publish(int)
{
    logPrintf("Publish succeeded.");
    send(juce::String("published"));
}

void mqtt_kavro::on_message(const struct mosquitto_message* received)
{
    if (received == nullptr)
        return;
    auto message = newMessage();
    const size_t topicBytes = received->topic != nullptr ? std::strlen(received->topic) : 0;
    message.getDynamicObject()->setProperty("topic", textUpToZero(received->topic, topicBytes));
    message.getDynamicObject()->setProperty("payload", textUpToZero(received->payload, received->payloadlen > 0 ? (size_t) received->payloadlen : 0));
    send(message);
}

void mqtt_kavro::on_subscribe(int, int, const int*)
{
    logPrintf("Subscription succeeded.");
    send(juce::String("subscribed"));
}

void mqtt_kavro::on_unsubscribe(int)
{
    logPrintf("Unsubscribe succeeded.");
    send(juce::String("unsubscribed"));
}

void mqtt_kavro::on_log(int level, const char* text)
{
    logPrintf("Mqtt Log(%d) %s", level, text != nullptr ? text : "");
}

void mqtt_kavro::on_error()
{
    logPrintf("on_error.");
    send(juce::String("error"));
}
