#pragma once
// The MQTT worker: owns the clients of broker 1 and broker 2 and does all MQTT work on its
// own thread. Other threads only queue commands ("connection", "subscribe", "unsubscribe",
// "publish"); what the brokers say comes back to the listeners on the worker thread.
#include "MQTTClient.h"
#include "ListenerSet.h"

#include <juce_core/juce_core.h>

#include <memory>

class MQTTThreadObject : private juce::Thread, private mqtt_kavro::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onMqttMessage(const juce::var& message) = 0;
    };

    static constexpr int cycleSleepMs = 50;
    static constexpr int loopTimeoutMs = 50;

    MQTTThreadObject();
    ~MQTTThreadObject() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void addCommand(const juce::var& command);

private:
    void run() override;
    void dispatch(const juce::var& command);
    void connectTo(const juce::var& command);
    void subscribe(const juce::var& command);
    void unsubscribe(const juce::var& command);
    void publish(const juce::var& command);
    void onMqttMessage(const juce::var& message) override;

    ListenerSet<Listener> listeners;
    juce::CriticalSection queueLock;
    std::unique_ptr<mqtt_kavro> broker1;
    std::unique_ptr<mqtt_kavro> broker2;
    juce::StringArray commands;   // JSON texts, oldest first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MQTTThreadObject)
};
