#pragma once
// One client connection to one MQTT broker. Its callbacks run inside loop(), on the thread
// that calls it (the MQTT worker), and come back to the listeners as "MqttMessage" objects.
#include "ListenerSet.h"

#include <juce_core/juce_core.h>
#include <mosquittopp.h>

#include <memory>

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

    // Starts connecting to the broker at host:port with these credentials; the connect goes on
    // in loop(), and on_connect tells how it ended.
    mqtt_kavro(const juce::String& clientId, const juce::String& host, int port,
               const juce::String& user, const juce::String& password);
    // Takes broker address ("url"), "user" and "pass_mqtt" from the site database's record;
    // null when the site is unknown or has no address (there is nothing to connect to).
    static std::unique_ptr<mqtt_kavro> forSite(const juce::String& clientId, const juce::String& siteId, int port);
    ~mqtt_kavro() override;

    // Whether the broker has answered the connect (accepted, refused or closed).
    bool hasAnswered() const { return answered; }
    // The connect could not even start (no such host, no route): nothing will answer.
    bool connectFailedToStart() const { return startFailed; }
    double millisecondsSinceConnect() const { return juce::Time::getMillisecondCounterHiRes() - connectStartedMs; }

    // A broker that had taken the client and then lost it (it restarted, dropped the client,
    // the network went) is connected to again: first after reconnectFirstDelayMs, then after
    // twice as long each time up to reconnectLongestDelayMs. A refused login ends the tries.
    static constexpr int reconnectFirstDelayMs = 1000;
    static constexpr int reconnectLongestDelayMs = 30000;
    bool reconnectDue(double nowMs) const { return reconnectAtMs > 0.0 && nowMs >= reconnectAtMs; }
    // Starts connecting again; the topics the client had subscribed are subscribed again once
    // the broker takes it (the session starts clean).
    void reconnectNow();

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

    void scheduleReconnect();

    ListenerSet<Listener> listeners;
    // Set and read on the thread that calls loop().
    bool answered = false;
    bool startFailed = false;
    double connectStartedMs = 0.0;
    bool accepted = false;      // the broker took the client once and has not refused it since
    bool reconnecting = false;  // a connect after a lost connection is under way
    double reconnectAtMs = 0.0; // when the next try is due; 0 while none is
    int reconnectDelayMs = reconnectFirstDelayMs;
    juce::StringArray topics;   // subscribed, to be subscribed again after a reconnect
};
