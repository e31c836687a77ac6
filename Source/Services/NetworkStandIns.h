#pragma once
// Stand-ins for the network services the main content component owns (the real ones come
// with the network library): constructors, listener lists, start/stop and the settings
// values the settings file reads and writes. None of them opens a socket.
#include "JuceIncludes.h"
#include "ListenerSet.h"

// Alarm receiver ("EDP").
class AlmRcvObject
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onAlarmMessage(const juce::var& message) = 0;
    };

    explicit AlmRcvObject(const juce::String& threadName);
    ~AlmRcvObject();
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void startReceiving();
    void stopReceiving();
    bool isReceiving() const { return receiving; }
    void addPayload(const juce::var& message);
    void sendToGroup(const juce::var& message);
    void setMulticastGroup(const juce::String& group);

    int almPort = 23;
    bool almEnabled = false;
    int mcPort = 9876;
    juce::String mcIp = "239.192.80.80";
    bool mcEnabled = false;

private:
    juce::String name;
    bool receiving = false;
    ListenerSet<Listener> listeners;
};

// MQTT worker; its thread starts with the object and ends with it.
class MQTTThreadObject : private juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onMqttMessage(const juce::var& message) = 0;
    };

    MQTTThreadObject();
    ~MQTTThreadObject() override;
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void addCommand(const juce::var& command);

private:
    void run() override;
    ListenerSet<Listener> listeners;
};

// Asset-server client ("loadmap"); neither its thread nor its timer is started by the console.
class AmsComponent : public juce::Component
{
public:
    explicit AmsComponent(const juce::String& name);
    ~AmsComponent() override;

    juce::String address;
    bool https = false;
    juce::String user;
    juce::String password;
    bool pollServerAvailability = false;
    int pollServerIntervalSeconds = 0;
    bool pollGpsInfo = false;
    int pollGpsIntervalSeconds = 0;
};

// SAP/SDP listener ("SAPSDP").
class SapSdpObject
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sessionAnnounced(const juce::var& session) = 0;
        virtual void sessionExpired(const juce::var& session) = 0;
    };

    explicit SapSdpObject(const juce::String& threadName);
    ~SapSdpObject();
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

private:
    ListenerSet<Listener> listeners;
};

// Embedded HTTP control server ("httpRcv").
class HttpServerObject
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onHttpCommand(const juce::var& command, int reserved) = 0;
    };

    HttpServerObject(const juce::String& threadName, int port);
    ~HttpServerObject();
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void start();
    int getPort() const { return port; }

private:
    int port;
    ListenerSet<Listener> listeners;
};
