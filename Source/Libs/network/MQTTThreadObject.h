#pragma once
// The MQTT worker: owns the clients of broker 1 and broker 2 and does all MQTT work on its
// own thread. Other threads only queue commands ("connection", "subscribe", "unsubscribe",
// "publish"); what the brokers say comes back to the listeners on the worker thread.
#include "MQTTClient.h"
#include "ListenerSet.h"

#include <juce_core/juce_core.h>

#include <atomic>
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

    // The longest wait for a broker's packets or a command.
    static constexpr int cycleWaitMs = 50;
    // What one broker may read before the other broker and the commands have their turn.
    static constexpr int maxPacketsPerTurn = 1000;
    static constexpr double readTurnMs = 20.0;
    // A broker that has not answered a connect by then is given up (below the keep-alive, so
    // that the wrapper's own keep-alive check does not end it first).
    static constexpr int defaultConnectTimeLimitMs = 8000;

    MQTTThreadObject();
    ~MQTTThreadObject() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    // Only queues: it never waits for a command the worker is carrying out.
    void addCommand(const juce::var& command);
    // Set before the first connect (tests use a short one).
    void setConnectTimeLimit(int milliseconds) { connectTimeLimitMs = milliseconds; }

private:
    void run() override;
    void dispatch(const juce::var& command);
    void connectTo(const juce::var& command);
    void subscribe(const juce::var& command);
    void unsubscribe(const juce::var& command);
    void publish(const juce::var& command);
    void giveUpUnansweredConnects();
    void reconnectLostBrokers();
    // Waits up to waitMs for the brokers and serves them; true when a broker has more to read.
    bool serviceBrokers(int waitMs);
    void sendDisconnect(int code);
    void onMqttMessage(const juce::var& message) override;

    ListenerSet<Listener> listeners;
    juce::CriticalSection queueLock;   // held only to add to or take the queue
    // Made, used and deleted on the worker thread only.
    std::unique_ptr<mqtt_kavro> broker1;
    std::unique_ptr<mqtt_kavro> broker2;
    juce::StringArray commands;   // JSON texts, oldest first
    std::atomic<int> connectTimeLimitMs { defaultConnectTimeLimitMs };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MQTTThreadObject)
};
