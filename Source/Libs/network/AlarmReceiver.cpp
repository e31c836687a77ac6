#include "AlarmReceiver.h"
#include "Utilities.h"

#include "AlarmPayload.h"
#include "Logging.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// A send that never blocks and never raises SIGPIPE: the bytes sent, 0 when the peer's buffer is
// full, -1 when the connection failed.
ssize_t sendWithoutSignal(int fd, const void* bytes, size_t size)
{
    const auto n = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    return n;
}

int64_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The payload sender's connection is waited for in turns of at most 20 ms, so that a stop ends
// it at once: 1 ready (or the peer hung up), 0 the time ran out, -1 stopped or failed.
int waitInTurns(int fd, short events, int timeoutMs, const std::atomic<bool>& stop)
{
    const auto started = std::chrono::steady_clock::now();
    for (;;)
    {
        if (stop)
            return -1;
        const auto left = (int64_t) timeoutMs - millisecondsSince(started);
        if (left <= 0)
            return 0;
        pollfd p { fd, events, 0 };
        const int r = ::poll(&p, 1, (int) std::min<int64_t>(20, left));
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

// A TCP connection to host:port, made within the time (and given up on a stop), or -1.
int connectInTurns(const juce::String& host, int port, int timeoutMs, const std::atomic<bool>& stop)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toRawUTF8(), juce::String(port).toRawUTF8(), &hints, &found) != 0 || found == nullptr)
        return -1;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int result = fd < 0 ? -1 : ::connect(fd, found->ai_addr, found->ai_addrlen);
    if (fd >= 0 && result != 0 && errno == EINPROGRESS && waitInTurns(fd, POLLOUT, timeoutMs, stop) == 1)
    {
        int error = 0;
        socklen_t length = sizeof error;
        result = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
    }
    ::freeaddrinfo(found);
    if (result != 0 && fd >= 0)
        ::close(fd);
    return result == 0 ? fd : -1;
}

// What a parsed alarm holds, near enough to bound what waits: its texts' bytes and a little for
// each value. The parse's nesting limit bounds the recursion.
size_t approximateBytes(const juce::var& value)
{
    size_t bytes = 16;
    if (value.isString())
        bytes += value.toString().getNumBytesAsUTF8();
    else if (const auto* array = value.getArray())
        for (const auto& element : *array)
            bytes += approximateBytes(element);
    else if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            bytes += property.name.toString().getNumBytesAsUTF8() + approximateBytes(property.value);
    return bytes;
}
}

// ---------------------------------------------------------------- list budget

bool AlarmListBudget::claim(const juce::String& host, size_t bytes)
{
    const std::lock_guard<std::mutex> held(lock);
    auto& ofThisHost = ofHost[host];
    if (total + bytes > maxTotal || ofThisHost + bytes > maxOfHost)
    {
        if (ofThisHost == 0)
            ofHost.erase(host);
        return false;
    }
    total += bytes;
    ofThisHost += bytes;
    return true;
}

void AlarmListBudget::giveBack(const juce::String& host, size_t bytes)
{
    const std::lock_guard<std::mutex> held(lock);
    total -= std::min(total, bytes);
    if (auto it = ofHost.find(host); it != ofHost.end())
    {
        it->second -= std::min(it->second, bytes);
        if (it->second == 0)
            ofHost.erase(it);
    }
}

size_t AlarmListBudget::claimed() const
{
    const std::lock_guard<std::mutex> held(lock);
    return total;
}

// ---------------------------------------------------------------- per-connection reader

AlarmReceiverObject::AlarmReceiverObject(std::unique_ptr<juce::StreamingSocket> connection, std::shared_ptr<AlarmListBudget> listBudget,
                                         int timeLimitMs)
    : juce::Thread("alm"),
      socket(std::move(connection)),
      peerAddress(socket != nullptr ? socket->getHostName() : juce::String()),
      budget(std::move(listBudget)),
      listTimeLimitMs(timeLimitMs)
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
    int patience = 1000;
    int kind = nothingUsable;
    uint32_t extendedLength = 0;
    size_t extendedReceived = 0;
    std::vector<uint8_t> extended;
    std::chrono::steady_clock::time_point extendedStart;
    // What the list claimed of the budget goes back once it has been handed on, whatever ends
    // the conversation.
    struct Claim
    {
        AlarmListBudget* budget = nullptr;
        juce::String host;
        size_t bytes = 0;
        ~Claim()
        {
            if (budget != nullptr)
                budget->giveBack(host, bytes);
        }
    } claim;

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
                if (check == AlarmHeaderCheck::good && budget != nullptr && ! budget->claim(peerAddress, length))
                {
                    // Not echoed: the sender gives up at once.
                    logPrintf("payload type (extended)(%d) refused: lists of %d MiB are being read already (at most %d MiB, %d MiB from one host)",
                              (int) length, (int) (budget->claimed() >> 20), (int) (AlmRcvObject::maxReceivingListBytes >> 20),
                              (int) (AlmRcvObject::maxReceivingListBytesPerPeer >> 20));
                    break;
                }
                if (check == AlarmHeaderCheck::good)
                {
                    if (budget != nullptr)
                    {
                        claim.budget = budget.get();
                        claim.host = peerAddress;
                        claim.bytes = length;
                    }
                    extendedStart = std::chrono::steady_clock::now();
                    logPrintf("payload type (extended)(%d)", (int) length);
                    kind = extendedPayload;
                    extendedLength = length;
                    extendedReceived = 0;
                    // The list grows as it arrives: a header alone claims none of the
                    // up to 20 MiB it announces.
                    extended.clear();
                    extended.reserve(std::min<size_t>(length, 1 << 16));
                    patience = 1000;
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
                patience = 1000;
                if (extendedReceived == extendedLength)
                {
                    logPrintf("payload type (extended)(%d) captured", (int) extendedLength);
                    break;
                }
            }
        }
        patience -= 100;
        if (patience <= 0 || threadShouldExit())
            break;
        // A peer that sends a piece now and then would otherwise keep the reader, and what the
        // list claimed, for as long as it likes.
        if (kind == extendedPayload && millisecondsSince(extendedStart) > listTimeLimitMs)
        {
            logPrintf("payload type (extended)(%d) not received within %d s: %d bytes came; the connection is closed", (int) extendedLength,
                      listTimeLimitMs / 1000, (int) extendedReceived);
            break;
        }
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
    : juce::Thread(threadName),
      listBudget(std::make_shared<AlarmListBudget>(maxReceivingListBytes, maxReceivingListBytesPerPeer)),
      hostAddresses(listHostIPv4Addresses())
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
        payloadSender = std::thread([this] { sendPayloads(); });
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
    stopPayloadSender();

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
    QueuedPayload next { message["host"].toString(), (int) message["port"], message["payload"].toString(), 0 };
    next.bytes = next.payload.getNumBytesAsUTF8();
    int dropped = 0;
    bool replaced = false;
    {
        const std::lock_guard<std::mutex> held(payloadLock);
        // A console that asks again while its list waits gets the newer list, once.
        for (auto& waiting : payloads)
            if (waiting.host == next.host && waiting.port == next.port)
            {
                payloadBytes = payloadBytes - waiting.bytes + next.bytes;
                waiting = std::move(next);
                replaced = true;
                break;
            }
        if (! replaced)
        {
            payloadBytes += next.bytes;
            payloads.push_back(std::move(next));
        }
        while (payloads.size() > 1 && ((int) payloads.size() > maxQueuedPayloads || payloadBytes > maxQueuedPayloadBytes))
        {
            payloadBytes -= payloads.front().bytes;
            payloads.pop_front();
            ++dropped;
        }
    }
    payloadWake.notify_all();
    if (replaced)
        logThrottled(payloadLog, "replaced", "AddPayload: a newer list takes the place of the one waiting for %s:%d",
                     message["host"].toString().toRawUTF8(), (int) message["port"]);
    if (dropped > 0)
        logThrottled(payloadLog, "dropped", "AddPayload: %d alarm list%s waiting to be sent dropped, the oldest: at most %d lists (%d MiB) wait",
                     dropped, dropped == 1 ? "" : "s", maxQueuedPayloads, (int) (maxQueuedPayloadBytes >> 20));
}

int AlmRcvObject::getQueuedPayloads() const
{
    const std::lock_guard<std::mutex> held(payloadLock);
    return (int) payloads.size();
}

void AlmRcvObject::sendPayloads()
{
    for (;;)
    {
        QueuedPayload next;
        {
            std::unique_lock<std::mutex> held(payloadLock);
            payloadWake.wait(held, [this] { return exitRequested || ! payloads.empty(); });
            if (exitRequested)
                return;
            next = std::move(payloads.front());
            payloads.pop_front();
            payloadBytes -= next.bytes;
        }
        logPrintf("sendPayload %s %d", next.host.toRawUTF8(), next.port);
        sendPlayload(next.host, next.port, next.payload);
    }
}

void AlmRcvObject::stopPayloadSender()
{
    {
        // Under the lock, so that the sender, about to wait, cannot miss it.
        const std::lock_guard<std::mutex> held(payloadLock);
        exitRequested = true;
    }
    payloadWake.notify_all();
    if (payloadSender.joinable())
        payloadSender.join();
    const std::lock_guard<std::mutex> held(payloadLock);
    payloads.clear();
    payloadBytes = 0;
}

void AlmRcvObject::sendToGroup(const juce::var& message)
{
    if (multicast != nullptr)
        multicast->queueMessage(message);
}

void AlmRcvObject::sendListToGroup(const OutgoingMessages::Ptr& list)
{
    if (multicast != nullptr && list != nullptr)
        multicast->queueList(list);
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
                    auto* reader = new AlarmReceiverObject(std::move(connection), listBudget, listTimeLimitMs);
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

        // An alarm is taken under the lock and handed on outside it, so that the listeners never
        // hold up a reader's result. Alarm lists for other consoles go out on a thread of their own.
        juce::var alarm;
        {
            const juce::ScopedTryLock held(receiverLock);
            if (! held.isLocked())
                continue;
            if (! alarmListQueue.empty())
            {
                auto& next = alarmListQueue.front();
                alarm = std::move(next.alarm);
                pendingIds.erase(next.id);
                queuedAlarmBytes -= next.bytes;
                if (auto waiting = queuedPerPeer.find(next.peer); waiting != queuedPerPeer.end() && --waiting->second <= 0)
                    queuedPerPeer.erase(waiting);
                alarmListQueue.pop_front();
            }
        }
        if (! alarm.isVoid())
            deliver(alarm);
    }

    // What still waits is dropped: a stop never hands on a flood's tail first.
    std::deque<QueuedAlarm> dropped;
    {
        const juce::ScopedLock held(receiverLock);
        dropped.swap(alarmListQueue);
        queuedAlarmBytes = 0;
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

    const int fd = size == 0 || size > alarmPayloadMaxLength ? -1 : connectInTurns(host, port, 500, exitRequested);
    if (fd < 0)
    {
        logPrintf("sendPlayload %s:%d error", host.toRawUTF8(), port);
        return;
    }
    const struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    const auto header = makeAlarmPayloadHeader((uint32_t) size);
    if (waitInTurns(fd, POLLOUT, 200, exitRequested) != 1 || sendWithoutSignal(fd, header.data(), header.size()) != (ssize_t) header.size())
        return;
    uint8_t echo[alarmPayloadHeaderSize] = {};
    if (waitInTurns(fd, POLLIN, 200, exitRequested) != 1 || ::recv(fd, echo, sizeof echo, MSG_DONTWAIT) != (ssize_t) sizeof echo
        || echo[0] != alarmPayloadHeaderFirst || echo[5] != alarmPayloadHeaderLast)
        return;
    logPrintf("sendPlayload reply match");

    // A peer that takes nothing for a while, or takes too long over the whole list, is given up:
    // it would hold the sender, and every list waiting for it, for as long as it likes.
    const auto started = std::chrono::steady_clock::now();
    auto lastMoved = started;
    size_t sent = 0;
    while (sent < size)
    {
        if (millisecondsSince(lastMoved) >= payloadStallMs)
        {
            logPrintf("sendPlayload %s:%d given up: the peer took nothing for %d s (%d of %d bytes sent)", host.toRawUTF8(), port,
                      payloadStallMs.load() / 1000, (int) sent, (int) size);
            return;
        }
        if (millisecondsSince(started) >= payloadTimeLimitMs)
        {
            logPrintf("sendPlayload %s:%d given up: the peer took %d of %d bytes in %d s", host.toRawUTF8(), port, (int) sent,
                      (int) size, payloadTimeLimitMs.load() / 1000);
            return;
        }
        const int ready = waitInTurns(fd, POLLOUT, 20, exitRequested);
        const auto n = ready == 1 ? sendWithoutSignal(fd, bytes + sent, std::min<size_t>(8192, size - sent)) : (ssize_t) ready;
        if (n < 0)
        {
            if (exitRequested)
                logPrintf("sendPlayload %s:%d stopped: %d of %d bytes sent", host.toRawUTF8(), port, (int) sent, (int) size);
            else
                logPrintf("sendPlayload %s:%d: the connection ended after %d of %d bytes", host.toRawUTF8(), port, (int) sent, (int) size);
            return;
        }
        if (n > 0)
        {
            sent += (size_t) n;
            lastMoved = std::chrono::steady_clock::now();
        }
    }
}

int AlmRcvObject::getQueuedAlarms() const
{
    const juce::ScopedLock held(receiverLock);
    return (int) alarmListQueue.size();
}

size_t AlmRcvObject::getQueuedAlarmBytes() const
{
    const juce::ScopedLock held(receiverLock);
    return queuedAlarmBytes;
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
            const auto bytes = approximateBytes(alarm);
            if (queuedAlarmBytes + bytes > maxQueuedAlarmBytes && ! alarmListQueue.empty())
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
            alarmListQueue.push_back({ std::move(copy), std::move(id), peer, bytes });
            queuedAlarmBytes += bytes;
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
                  "(%d and %d MiB of all) wait at once",
                  overLimit, peer.toRawUTF8(), maxAlarmsPerList, maxQueuedPerPeer, maxQueuedAlarms, (int) (maxQueuedAlarmBytes >> 20));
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
