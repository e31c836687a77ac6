#include "NetworkStandIns.h"
#include "Logging.h"

AlmRcvObject::AlmRcvObject(const juce::String& threadName) : name(threadName)
{
    logPrintf("AlmRcvObject: created");
}

AlmRcvObject::~AlmRcvObject()
{
    logPrintf("~AlmRcvObject");
}

void AlmRcvObject::startReceiving()
{
    receiving = true;
    logPrintf("AlmRcvObject: startReceiving port %d", almPort);
}

void AlmRcvObject::stopReceiving()
{
    receiving = false;
    logPrintf("AlmRcvObject: stopReceiving");
}

void AlmRcvObject::addPayload(const juce::var&) {}
void AlmRcvObject::sendToGroup(const juce::var&) {}

void AlmRcvObject::setMulticastGroup(const juce::String& group)
{
    mcIp = group;
}

MQTTThreadObject::MQTTThreadObject() : juce::Thread("MQTTThreadObject")
{
    startThread();
}

MQTTThreadObject::~MQTTThreadObject()
{
    stopThread(2000);
    logPrintf("~MQTTThreadObject");
}

void MQTTThreadObject::addCommand(const juce::var&) {}

void MQTTThreadObject::run()
{
    while (! threadShouldExit())
        wait(100);
}

AmsComponent::AmsComponent(const juce::String& name) : juce::Component(name) {}

AmsComponent::~AmsComponent()
{
    logPrintf("~AmsComponent");
}

SapSdpObject::SapSdpObject(const juce::String&) {}

SapSdpObject::~SapSdpObject()
{
    logPrintf("~SapSdpObject");
}

HttpServerObject::HttpServerObject(const juce::String&, int p) : port(p) {}

HttpServerObject::~HttpServerObject()
{
    logPrintf("~HttpServerObject");
}

void HttpServerObject::start()
{
    logPrintf("HttpServerObject: start port %d", port);
}
