#include "AlarmReceiver.h"
#include "Utilities.h"

#include "AlarmPayload.h"
#include "Logging.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
// The framework's socket write raises SIGPIPE when the peer has gone, which would end the
// console: alarm connections write through the raw handle without it.
int writeWithoutSignal(juce::StreamingSocket& socket, const void* bytes, int size)
{
    const int handle = socket.getRawSocketHandle();
    if (handle < 0)
        return -1;
    const auto n = ::send(handle, bytes, (size_t) size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return (int) n;
}
}

// ---------------------------------------------------------------- per-connection reader

AlarmReceiverObject::AlarmReceiverObject(std::unique_ptr<juce::StreamingSocket> connection)
    : juce::Thread("alm"), socket(std::move(connection)), peerAddress(socket != nullptr ? socket->getHostName() : juce::String())
{
}

AlarmReceiverObject::~AlarmReceiverObject()
{
    signalThreadShouldExit();
    if (socket != nullptr && socket->isConnected())
        socket->close();
    stopThread(-1);
    socket.reset();
}

void AlarmReceiverObject::run()
{
    std::vector<uint8_t> buffer(alarmPlainTextLimit);
    size_t plainBytes = 0;
    int retries = 5;
    int budget = 1000;
    int kind = nothingUsable;
    uint32_t extendedLength = 0;
    size_t extendedReceived = 0;
    std::vector<uint8_t> extended;

    while (! threadShouldExit() && socket != nullptr)
    {
        if (! socket->isConnected())
            break;
        const int ready = socket->waitUntilReady(true, 100);
        if (ready < 0)
            break;
        if (ready > 0)
        {
            const bool underWay = kind == extendedPayload;
            uint8_t* into = underWay ? buffer.data() : buffer.data() + plainBytes;
            const size_t room = underWay ? buffer.size() : buffer.size() - plainBytes;
            const int n = room == 0 ? 0 : socket->read(into, (int) room, false);
            if (n < 0)
                break;
            if (n == 0)
            {
                if (--retries <= 0)
                    break;
                juce::Thread::sleep(2);
            }
            else if (! underWay)
            {
                uint32_t length = 0;
                // Only a first read of exactly six bytes that carries the framing bytes opens
                // an extended payload; any other six bytes are a short plain alarm.
                const auto check = plainBytes == 0 ? checkAlarmPayloadHeader(into, (size_t) n, length)
                                                   : AlarmHeaderCheck::notHeader;
                if (check == AlarmHeaderCheck::badLength)
                {
                    logPrintf("payload type (extended)(%d) error", (int) length);
                    break;
                }
                if (check == AlarmHeaderCheck::good)
                {
                    logPrintf("payload type (extended)(%d)", (int) length);
                    kind = extendedPayload;
                    extendedLength = length;
                    extendedReceived = 0;
                    // The list grows as it arrives: a header alone claims none of the
                    // up to 20 MiB it announces.
                    extended.clear();
                    extended.reserve(std::min<size_t>(length, 1 << 16));
                    budget = 1000;
                    const auto echo = makeAlarmPayloadHeader(length);
                    writeWithoutSignal(*socket, echo.data(), (int) echo.size());
                }
                else
                {
                    kind = plainText;
                    plainBytes += (size_t) n;
                }
            }
            else
            {
                const size_t take = std::min<size_t>((size_t) n, extendedLength - extendedReceived);
                extended.insert(extended.end(), buffer.data(), buffer.data() + take);
                extendedReceived += take;
                budget = 1000;
                if (extendedReceived == extendedLength)
                {
                    logPrintf("payload type (extended)(%d) captured", (int) extendedLength);
                    break;
                }
            }
        }
        budget -= 100;
        if (budget <= 0 || threadShouldExit())
            break;
    }

    juce::String text;
    if (plainBytes > 0)
        text = alarmPlainText(buffer.data(), plainBytes);
    else if (kind == extendedPayload && extendedLength > 0 && extendedReceived == extendedLength)
        text = alarmPayloadText(extended.data(), extended.size());

    if (threadShouldExit())
        return;
    listeners.call([&](Listener& l) { l.onAlarmReceived(this, text, kind); });
    if (handedOver && ! threadShouldExit())
        (new AlmAsyncDelete(this))->startTimer(1);
}

void AlmAsyncDelete::timerCallback()
{
    stopTimer();
    logPrintf("Alarm Data: delete %p", (void*) reader);
    delete reader;
    delete this;
}

// ---------------------------------------------------------------- receiver

AlmRcvObject::AlmRcvObject(const juce::String& threadName)
    : juce::Thread(threadName), hostAddresses(listHostIPv4Addresses())
{
}

AlmRcvObject::~AlmRcvObject()
{
    if (! exitRequested)
        stopReceiving();
    logPrintf("~AlmRcvObject");
}

juce::String AlmRcvObject::getLocalAddress() const
{
    const auto candidates = qualifyingInterfaces(hostAddresses, true);
    return candidates.isEmpty() ? juce::String("0.0.0.0") : candidates[0];
}

void AlmRcvObject::startReceiving()
{
    stopReceiving();
    exitRequested = false;
    {
        // The same senders are taken on the alarm port and from the alarm group.
        const juce::ScopedLock held(sendersLock);
        senders = HostAddressList(allowedHosts);
        refusedSenders.clear();
    }
    if (almEnabled || mcEnabled)
        for (const auto& entry : senders.getInvalidEntries())
            logPrintf("Alarm receiver: almAllowedHosts entry \"%s\" is not an IP address and lets no host in", entry.toRawUTF8());
    if (mcEnabled)
    {
        multicast = std::make_unique<AlmMulticastObject>("AlmCast", mcIp, mcPort);
        multicast->addListener(this);
        multicast->startThread();
    }
    if (almEnabled)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();
        if (socket->createListener(almPort))
        {
            listener = std::move(socket);
            listeningPort = almPort > 0 ? almPort : listener->getBoundPort();
            listening = true;
            if (senders.isEmpty() && senders.getInvalidEntries().isEmpty())
                logPrintf("Alarm receiver: WARNING: port %d takes alarms from any host; list the senders in almAllowedHosts",
                          listeningPort);
            else
                logPrintf("Alarm receiver: port %d takes alarms from %s", listeningPort,
                          senders.isEmpty() ? "no host" : senders.describe().toRawUTF8());
        }
        startThread();
    }
    receiving = true;
}

void AlmRcvObject::stopReceiving()
{
    exitRequested = true;
    signalThreadShouldExit();
    // The receiver thread only ever waits 20 ms on the listener, so it is stopped before the
    // listener is closed under it.
    stopThread(-1);
    if (listener != nullptr)
        listener->close();
    listening = false;

    juce::OwnedArray<AlarmReceiverObject> doomed;
    {
        const juce::ScopedLock held(receiverLock);
        doomed.swapWith(readers);
    }
    // A reader's destructor waits for its thread, which may be waiting for the receiver
    // lock: they are deleted outside it.
    doomed.clear(true);

    listener.reset();
    if (multicast != nullptr)
    {
        // Its thread calls back into this object: it ends before the pointer goes.
        multicast->signalThreadShouldExit();
        multicast->stopThread(-1);
    }
    multicast.reset();
    receiving = false;
}

void AlmRcvObject::addPayload(const juce::var& message)
{
    if (! almEnabled)
        return;
    logPrintf("AddPayload");
    const juce::ScopedLock held(receiverLock);
    payloadQueue.add(message.clone());
}

void AlmRcvObject::sendToGroup(const juce::var& message)
{
    if (multicast != nullptr)
        multicast->queueMessage(message);
}

void AlmRcvObject::deliver(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.onAlarmMessage(message); });
}

void AlmRcvObject::run()
{
    logPrintf("start Alarm: receive");
    if (listening)
    {
        const auto local = getLocalAddress();
        logPrintf("AlarmRsvr Host Ip %s", local.toRawUTF8());
        if (multicast != nullptr)
            multicast->sendAlarmList(local, listeningPort);
    }

    while (! threadShouldExit())
    {
        if (listening)
        {
            if (listener->waitUntilReady(true, 20) == 1)
            {
                std::unique_ptr<juce::StreamingSocket> connection(listener->waitForNextConnection());
                if (connection == nullptr)
                {
                    backOffAfterAFailedAccept();
                    continue;
                }
                acceptBackOffMs = 0;
                if (! takesAlarmsFrom(connection->getHostName()) || ! roomForConnectionFrom(connection->getHostName()))
                    connection.reset();
                if (connection != nullptr)
                {
                    auto* reader = new AlarmReceiverObject(std::move(connection));
                    {
                        const juce::ScopedLock held(receiverLock);
                        readers.add(reader);
                    }
                    reader->addListener(this);
                    reader->startThread();
                }
            }
        }
        else
            wait(100);

        // Entries are taken under the lock and handled outside it, so a slow payload send
        // never holds up the message thread's addPayload or a reader's result.
        juce::var payload, alarm;
        {
            const juce::ScopedTryLock held(receiverLock);
            if (! held.isLocked())
                continue;
            if (! payloadQueue.isEmpty())
            {
                payload = payloadQueue.getReference(0);
                payloadQueue.remove(0);
            }
            if (! alarmListQueue.empty())
            {
                auto& next = alarmListQueue.front();
                alarm = std::move(next.alarm);
                pendingIds.erase(next.id);
                if (auto waiting = queuedPerPeer.find(next.peer); waiting != queuedPerPeer.end() && --waiting->second <= 0)
                    queuedPerPeer.erase(waiting);
                alarmListQueue.pop_front();
            }
        }
        if (! payload.isVoid())
        {
            const auto host = payload["host"].toString();
            const int port = (int) payload["port"];
            logPrintf("sendPayload %s %d", host.toRawUTF8(), port);
            sendPlayload(host, port, payload["payload"].toString());
        }
        if (! alarm.isVoid())
            deliver(alarm);
    }

    // What still waits is dropped: a stop never hands on a flood's tail first.
    std::deque<QueuedAlarm> dropped;
    {
        const juce::ScopedLock held(receiverLock);
        payloadQueue.clear();
        dropped.swap(alarmListQueue);
        pendingIds.clear();
        queuedPerPeer.clear();
    }
    if (! dropped.empty())
        logPrintf("almrcv: %d listed alarms still waiting were dropped", (int) dropped.size());
    logPrintf("almrcv: exit");
}

void AlmRcvObject::backOffAfterAFailedAccept()
{
    // A ready listener that gives no connection is out of descriptors (or the peer left at
    // once): waiting a while, longer each time, keeps the thread from spinning on it.
    acceptBackOffMs = acceptBackOffMs == 0 ? 50 : std::min(acceptBackOffMs * 2, 2000);
    wait(acceptBackOffMs);
}

bool AlmRcvObject::roomForConnectionFrom(const juce::String& address)
{
    int open = 0, fromPeer = 0;
    {
        const juce::ScopedLock held(receiverLock);
        open = readers.size();
        for (const auto* r : readers)
            if (r->getPeerAddress() == address)
                ++fromPeer;
    }
    if (open < maxConnections && fromPeer < maxConnectionsPerPeer)
        return true;
    // A reader ends within about a second of silence, so a full table empties soon; a flood
    // is logged at its first refusal and then once in a thousand.
    if (refusedConnections++ % 1000 == 0)
        logPrintf("Alarm receiver: a connection from %s is closed: %d connections are open, %d from that host (at most %d, %d per host)",
                  address.toRawUTF8(), open, fromPeer, maxConnections, maxConnectionsPerPeer);
    return false;
}

bool AlmRcvObject::isOwnAddress(const juce::String& address) const
{
    return addressQualifiesForMulticast(address) && hostAddresses.contains(address);
}

bool AlmRcvObject::takesAlarmsFrom(const juce::String& address)
{
    const juce::ScopedLock held(sendersLock);
    // An empty list with entries that are not addresses lets nobody in: the user meant to
    // limit the senders.
    if ((senders.isEmpty() && senders.getInvalidEntries().isEmpty()) || senders.contains(address.toStdString()))
        return true;
    // One line per host, and not without end for a flood from many addresses.
    constexpr int maxLoggedSenders = 256;
    if (! refusedSenders.contains(address) && refusedSenders.size() < maxLoggedSenders)
    {
        refusedSenders.add(address);
        logPrintf("Alarm receiver refuses %s: not listed in almAllowedHosts", address.toRawUTF8());
    }
    return false;
}

void AlmRcvObject::sendPlayload(const juce::String& host, int port, const juce::String& payload)
{
    const auto* bytes = payload.toRawUTF8();
    const size_t size = payload.getNumBytesAsUTF8();
    logPrintf("sendPlayload %s:%d %d", host.toRawUTF8(), port, (int) size);

    juce::StreamingSocket connection;
    if (size == 0 || size > alarmPayloadMaxLength || ! connection.connect(host, port, 500))
    {
        logPrintf("sendPlayload %s:%d error", host.toRawUTF8(), port);
        return;
    }
    const auto header = makeAlarmPayloadHeader((uint32_t) size);
    if (connection.waitUntilReady(false, 200) != 1 || writeWithoutSignal(connection, header.data(), (int) header.size()) != (int) header.size())
        return;

    uint8_t echo[alarmPayloadHeaderSize] = {};
    if (connection.waitUntilReady(true, 200) != 1
        || connection.read(echo, (int) sizeof(echo), false) != (int) sizeof(echo)
        || echo[0] != alarmPayloadHeaderFirst || echo[5] != alarmPayloadHeaderLast)
        return;
    logPrintf("sendPlayload reply match");

    size_t sent = 0;
    while (sent < size && ! exitRequested && connection.isConnected())
    {
        const int ask = (int) std::min<size_t>(8192, size - sent);
        const int n = writeWithoutSignal(connection, bytes + sent, ask);
        if (n < 0)
            break;
        if (n == 0)
        {
            juce::Thread::sleep(20);
            continue;
        }
        sent += (size_t) n;
        if (n < ask)
            juce::Thread::sleep(10);
    }
}

int AlmRcvObject::getQueuedAlarms() const
{
    const juce::ScopedLock held(receiverLock);
    return (int) alarmListQueue.size();
}

void AlmRcvObject::onAlarmReceived(AlarmReceiverObject* reader, const juce::String& text, int kind)
{
    {
        const juce::ScopedLock held(receiverLock);
        // A reader that stopReceiving already took is being deleted: its result is dropped.
        if (! readers.contains(reader))
            return;
    }
    // The reader stays listed while its list is handled, so that stopReceiving (which then
    // stops it and waits for it) never leaves it running on a receiver that is gone.
    if (! text.isEmpty())
    {
        if (kind == AlarmReceiverObject::plainText)
        {
            const auto message = makeAlarmActivation(text);
            // With the group, the alarm comes back to this console like to every other one; one
            // that went to no group (no interface qualifies) is this console's alone.
            if (multicast == nullptr || multicast->sendDatagram(message) == 0)
                deliver(message);
        }
        else if (kind == AlarmReceiverObject::extendedPayload)
            queueAlarmList(reader, text);
    }
    const juce::ScopedLock held(receiverLock);
    if (readers.contains(reader))
    {
        readers.removeObject(reader, false);
        reader->handOverForAsyncDelete();
    }
}

void AlmRcvObject::queueAlarmList(AlarmReceiverObject* reader, const juce::String& text)
{
    // Waiting for another list's parse, a reader still honours a stop.
    std::unique_lock<std::mutex> parsing(parseLock, std::defer_lock);
    while (! parsing.try_lock())
    {
        if (juce::Thread::currentThreadShouldExit() || exitRequested)
            return;
        juce::Thread::sleep(5);
    }
    int listed = -1;
    std::string head;
    const bool cut = alarmListHead({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, maxAlarmsPerList, listed, head);
    const auto list = parseUntrustedJson(cut ? juce::String::fromUTF8(head.data(), (int) head.size()) : text);
    const auto* alarms = list.getArray();
    if (alarms == nullptr || juce::Thread::currentThreadShouldExit() || exitRequested)
        return;
    if (! cut)
        listed = alarms->size();

    const auto& peer = reader->getPeerAddress();
    static const juce::Identifier almid("almid"), action("action");
    int queued = 0, again = 0, overLimit = 0;
    {
        const juce::ScopedLock held(receiverLock);
        int& ofPeer = queuedPerPeer[peer];
        for (int i = 0; i < alarms->size(); ++i)
        {
            const auto& alarm = alarms->getReference(i);
            if (i >= maxAlarmsPerList || ofPeer >= maxQueuedPerPeer || (int) alarmListQueue.size() >= maxQueuedAlarms)
                break;
            auto id = alarm[almid].toString().toStdString();
            if (! pendingIds.insert(id).second)
            {
                ++again;
                continue;
            }
            auto copy = alarm.clone();
            // A list request inside a list is answered only to the console that sent it.
            if (copy[action].toString() == "almlist")
                if (auto* o = copy.getDynamicObject())
                    o->setProperty("host", peer);
            alarmListQueue.push_back({ std::move(copy), std::move(id), peer });
            ++ofPeer;
            ++queued;
        }
        overLimit = listed - queued - again;
        if (ofPeer == 0)
            queuedPerPeer.erase(peer);
    }
    logPrintf("Alarms: received(%d)", listed);
    logPrintf("Alarms: new(%d)", queued);
    if (overLimit > 0)
        logPrintf("Alarms: %d alarms of a list from %s were dropped: a list brings at most %d, and at most %d of one host "
                  "(%d of all) wait at once",
                  overLimit, peer.toRawUTF8(), maxAlarmsPerList, maxQueuedPerPeer, maxQueuedAlarms);
}

bool AlmRcvObject::takesDatagramsFrom(const juce::String& senderAddress)
{
    // This console's own datagrams come back from its own interfaces and are always taken.
    return isOwnAddress(senderAddress) || takesAlarmsFrom(senderAddress);
}

void AlmRcvObject::onMulticastAlmRcv(const juce::String& text, const juce::String& senderAddress)
{
    if (! takesDatagramsFrom(senderAddress))
        return;
    const auto message = parseUntrustedJson(text);
    if (! message.isObject() || message["type"].toString() != "AlarmMessage")
        return;
    const auto action = message["action"].toString();
    if (action == "almlist")
    {
        const bool own = multicast != nullptr && multicast->isOwnSender(message["sender"].toString());
        logPrintf("received almlist(%s)", own ? "skip" : "process");
        if (own)
            return;
        // The list goes back only to the console that asked: the host a request names could
        // be any machine, and the list would be sent there.
        if (senderAddress.isEmpty())
        {
            logPrintf("almlist from an unknown address: no list is sent");
            return;
        }
        const auto named = message["host"].toString();
        if (named != senderAddress)
            logPrintf("almlist names host %s but came from %s: the list goes to %s", named.toRawUTF8(),
                      senderAddress.toRawUTF8(), senderAddress.toRawUTF8());
        message.getDynamicObject()->setProperty("host", senderAddress);
    }
    logThrottled(groupLog, senderAddress.toStdString(), "onMulticastAlmRcv:AlarmMessage, %s from %s", action.toRawUTF8(),
                 senderAddress.toRawUTF8());
    deliver(message);
}
