#include "AlarmMulticastObject.h"

#include "Logging.h"
#include "Utilities.h"

AlmMulticastObject::AlmMulticastObject(const juce::String& threadName, const juce::String& groupAddress, int groupPort)
    : juce::Thread(threadName), senderId(makeRandomString()), group(groupAddress), port(groupPort)
{
    logPrintf("Start Alm Multicast");
    socket = std::make_unique<UdpMulticastSocket>();
    if (! socket->isOpen())
        socket.reset();
    bound = socket != nullptr && socket->bindToPort(port);
    // Listed also without the port: an object that could not bind still sends to the group.
    addresses = listHostIPv4Addresses();
    if (! bound)
    {
        logPrintf("Multicast bind error");
        return;
    }
    for (const auto& address : qualifyingInterfaces(addresses, true))
    {
        if (socket->joinGroup(group, address))
        {
            logPrintf("Multicast join on interface %s", address.toRawUTF8());
            joined.add(address);
        }
        else
            logPrintf("Multicast join error");
    }
}

AlmMulticastObject::~AlmMulticastObject()
{
    if (socket != nullptr)
        for (const auto& address : joined)
            if (socket->leaveGroup(group, address))
                logPrintf("Multicast leave on interface %s", address.toRawUTF8());
    signalThreadShouldExit();
    stopThread(-1);
    socket.reset();
}

void AlmMulticastObject::queueMessage(const juce::var& message)
{
    const juce::ScopedLock held(sendLock);
    sendQueue.add(message.clone());
}

int AlmMulticastObject::sendDatagram(const juce::var& message)
{
    const juce::ScopedLock held(sendLock);
    // The multi-line writer escapes everything outside ASCII, so the datagram is 7-bit text.
    const auto text = juce::JSON::toString(message, false);
    if (socket == nullptr || text.isEmpty())
        return 0;
    const auto* bytes = text.toRawUTF8();
    const int size = (int) text.getNumBytesAsUTF8();
    int sent = 0;
    for (const auto& address : qualifyingInterfaces(addresses, false))
    {
        if (bound)
            socket->setOutgoingInterface(address);
        if (socket->write(group, port, bytes, size) == size)
            ++sent;
    }
    return sent;
}

void AlmMulticastObject::sendAlarmList(const juce::String& host, int alarmPort)
{
    if (socket == nullptr)
        return;
    auto* request = new juce::DynamicObject();
    request->setProperty("type", "AlarmMessage");
    request->setProperty("origin", "AlmMulticastObject");
    request->setProperty("sender", senderId);
    request->setProperty("action", "almlist");
    request->setProperty("host", host);
    request->setProperty("port", alarmPort);
    sendDatagram(juce::var(request));
}

void AlmMulticastObject::run()
{
    logPrintf("start multicast: receive");
    char buffer[datagramLimit + 1];
    while (! threadShouldExit())
    {
        if (socket == nullptr)
        {
            wait(10);
            continue;
        }
        if (socket->waitUntilReadable(20) == 1)
        {
            juce::String sender;
            const int n = socket->read(buffer, datagramLimit, sender);
            bool taken = true;
            listeners.call([&](Listener& l) { taken = taken && l.takesDatagramsFrom(sender); });
            if (! taken)
            {
                // Dropped unread: the listener logs a refused host once.
            }
            else if (n <= 0)
                logThrottled(datagramLog, ("empty\n" + sender).toStdString(), "multicast: empty datagram from %s",
                             sender.toRawUTF8());
            else
            {
                bool sevenBit = true;
                for (int i = 0; i < n && sevenBit; ++i)
                    sevenBit = (uint8_t) buffer[i] < 0x80;
                if (sevenBit)
                {
                    const juce::String text(buffer, (size_t) n);
                    logThrottled(datagramLog, sender.toStdString(), "multicast: %d from %s: %s", n, sender.toRawUTF8(),
                                 text.toRawUTF8());
                    listeners.call([&](Listener& l) { l.onMulticastAlmRcv(text, sender); });
                }
            }
        }

        const juce::ScopedTryLock tryHeld(sendLock);
        if (tryHeld.isLocked() && ! sendQueue.isEmpty())
        {
            const auto message = sendQueue.getReference(0);
            juce::Thread::sleep(2);
            if (const int sent = sendDatagram(message); sent > 0)
                logPrintf("Send to multicast group");
            else
                logPrintf("Nothing sent to multicast group: no interface qualifies or every send failed");
            sendQueue.remove(0);
        }
    }
    logPrintf("multicast: exit");
}
