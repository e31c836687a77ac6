#pragma once
// One client connection to one MQTT broker. Its callbacks run inside loop(), on the thread
// that calls it (the MQTT worker), and come back to the listeners as "MqttMessage" objects.
#include "ListenerSet.h"

#include <juce_core/juce_core.h>
#include <mosquittopp.h>

class mqtt_kavro : public mosqpp::mosquittopp
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onMqttMessage(const juce::var& message) = 0;
    };

    static constexpr int keepAliveSeconds = 10;

    // Connects to the broker at host:port with these credentials.
    mqtt_kavro(const juce::String& clientId, const juce::String& host, int port,
               const juce::String& user, const juce::String& password);
    // Takes broker address ("url"), "user" and "pass_mqtt" from the site database's record.
    mqtt_kavro(const juce::String& clientId, const juce::String& siteId, int port);
    ~mqtt_kavro() override;

    void subscribeTopic(const juce::String& topic);
    void unsubscribeTopic(const juce::String& topic);
    void publishMessage(const juce::String& topic, const juce::String& payload, int qos);
    void addListener(Listener* l) { listeners.add(l); }

    void on_connect(int rc) override;
    void on_disconnect(int rc) override;
    void on_publish(int mid) override;
    void on_message(const struct mosquitto_message* message) override;
    void on_subscribe(int mid, int qosCount, const int* grantedQos) override;
    void on_unsubscribe(int mid) override;
    void on_log(int level, const char* text) override;
    void on_error() override;

    // The text of received bytes, up to the first zero byte.
    static juce::String textUpToZero(const void* data, size_t maxBytes);

private:
    void connectTo(const juce::String& host, int port, const juce::String& user, const juce::String& password);
    void send(const juce::String& action);
    void send(const juce::var& message);

    ListenerSet<Listener> listeners;
};
