/*
 * Sends and receives the alarm group's datagrams on one UDP socket. The constructor binds and
 * joins, and the thread, once started, alternates between reading at most one datagram for the
 * listeners and sending at most one queued text. queueMessage and queueList only fill a queue that
 * takeNext empties message by message, while sendDatagram writes at once on the caller's thread.
 * One lock, sendLock, covers the queue, its counters and the writes.
 */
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
    // The address list is read once, here: an interface that gets its address later is neither
    // joined nor sent on. One failed join does not stop the others.
    for (const auto& address : qualifyingInterfaces(addresses, true))
    {
        if (socket->joinGroup(group, address))
        {
            logPrintf("Multicast join on interface %s", address.toRawUTF8());
            // Only what was really joined is kept, so the destructor leaves exactly these.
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
    // Waits without a limit: run uses the socket until it returns, so the socket may go only after
    // this.
    stopThread(-1);
    socket.reset();
}

void AlmMulticastObject::queueMessage(const juce::var& message)
{
    // Written now, so that what waits is counted in the bytes it will be sent as.
    auto text = juce::JSON::toString(message, false);
    // Kept with the entry, so that the same figure is subtracted again when the message is sent or
    // dropped.
    const size_t bytes = text.getNumBytesAsUTF8();
    int dropped = 0;
    {
        const juce::ScopedLock held(sendLock);
        sendQueue.push_back({ std::move(text), bytes, nullptr, 0 });
        ++queuedMessages;
        // With 256 messages waiting, one more makes 257 and the front one is erased. A text over 1
        // MiB clears every older message first and then goes itself.
        queuedBytes += bytes;
        // The oldest go first (the one just queued too, when it alone is over the bound); a list
        // among them stays, it has a bound of its own.
        for (auto it = sendQueue.begin(); it != sendQueue.end() && (queuedMessages > maxQueuedMessages || queuedBytes > maxQueuedBytes);)
        {
            if (it->list != nullptr)
            {
                ++it;
                continue;
            }
            queuedBytes -= it->bytes;
            --queuedMessages;
            ++dropped;
            it = sendQueue.erase(it);
        }
    }
    // Logged after the lock is released, so that writing the log does not hold up a send.
    if (dropped > 0)
        logThrottled(dropLog, "messages", "Alarm group: %d message%s waiting to be sent dropped, the oldest: at most %d messages (%d KiB) wait",
                     dropped, dropped == 1 ? "" : "s", maxQueuedMessages, (int) (maxQueuedBytes >> 10));
}

bool AlmMulticastObject::queueList(const OutgoingMessages::Ptr& list)
{
    // An empty list must not get in: takeNext hands out index 0 before it compares the index with
    // the size.
    if (list == nullptr || list->size() <= 0)
        return false;
    {
        const juce::ScopedLock held(sendLock);
        if (! listQueued)
        {
            // The whole list is one entry and counts in neither queuedMessages nor queuedBytes.
            sendQueue.push_back({ {}, 0, list, 0 });
            listQueued = true;
            return true;
        }
    }
    logThrottled(dropLog, "list", "Alarm group: a list of %d messages is not sent: another list is still being sent", list->size());
    return false;
}

int AlmMulticastObject::getQueuedMessages() const
{
    const juce::ScopedLock held(sendLock);
    return queuedMessages;
}

bool AlmMulticastObject::isSendingList() const
{
    const juce::ScopedLock held(sendLock);
    return listQueued;
}

int AlmMulticastObject::sendDatagram(const juce::var& message)
{
    // The multi-line writer escapes everything outside ASCII, so the datagram is 7-bit text.
    return sendText(juce::JSON::toString(message, false));
}

int AlmMulticastObject::sendText(const juce::String& text)
{
    // The outgoing interface is a setting of the shared socket: without the lock, another thread
    // could change it between the choice and the write.
    const juce::ScopedLock held(sendLock);
    if (socket == nullptr || text.isEmpty())
        return 0;
    const auto* bytes = text.toRawUTF8();
    const int size = (int) text.getNumBytesAsUTF8();
    int sent = 0;
    for (const auto& address : qualifyingInterfaces(addresses, false))
    {
        if (bound)
            socket->setOutgoingInterface(address);
        // A short or failed write is not counted, and the next interface is still tried. A result
        // of 0 tells onAlarmReceived to deliver the alarm locally.
        if (socket->write(group, port, bytes, size) == size)
            ++sent;
    }
    return sent;
}

bool AlmMulticastObject::takeNext(Next& next)
{
    // Only tried, because sendText holds this lock while it writes: the thread goes back to
    // reading and asks again in the next cycle.
    const juce::ScopedTryLock held(sendLock);
    if (! held.isLocked() || sendQueue.empty())
        return false;
    auto& front = sendQueue.front();
    if (front.list == nullptr)
    {
        next = { std::move(front.text), nullptr, 0 };
        queuedBytes -= front.bytes;
        --queuedMessages;
        sendQueue.pop_front();
        return true;
    }
    // The list's message is made outside the lock; the list stays alive with the caller until
    // its last message is sent.
    next = { {}, front.list, front.next++ };
    // The entry stays in front until its last index is taken, so messages queued behind a list
    // wait for all of it. A list of 3 gives indices 0, 1 and 2, and the third call removes it.
    // Another list may be queued from then on, just before that last message is written.
    if (front.next >= front.list->size())
    {
        sendQueue.pop_front();
        listQueued = false;
    }
    return true;
}

void AlmMulticastObject::sendAlarmList(const juce::String& host, int alarmPort)
{
    if (socket == nullptr)
        return;
    auto* request = new juce::DynamicObject();
    request->setProperty("type", "AlarmMessage");
    request->setProperty("origin", "AlmMulticastObject");
    // Lets onMulticastAlmRcv recognise this request when the group brings it back, and skip it
    // instead of answering itself.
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
            // Without a socket nothing is taken off the queue; the thread just idles until it is
            // stopped.
            wait(10);
            continue;
        }
        // This wait also sets the sending pace. On a quiet group a cycle lasts about 22 ms with
        // the sleep below, so a list of 1000 messages takes some 22 s.
        if (socket->waitUntilReadable(20) == 1)
        {
            juce::String sender;
            // The sender is known only after the read, which also takes a refused datagram off the
            // socket.
            const int n = socket->read(buffer, datagramLimit, sender);
            bool taken = true;
            // One refusal is enough, and the listeners after it are not asked. With no listener
            // the datagram counts as taken.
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
                // The cast matters where char is signed: 0xC3 would be negative there and pass as
                // below 0x80. One such byte drops the whole datagram without a log line.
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

        Next next;
        if (takeNext(next))
        {
            // A list's message becomes text only now, one per cycle, so a long list never waits as
            // thousands of texts.
            const auto text = next.list != nullptr ? juce::JSON::toString(next.list->message(next.index), false) : next.text;
            juce::Thread::sleep(2);
            const int sent = sendText(text);
            if (next.list == nullptr)
            {
                if (sent > 0)
                    logPrintf("Send to multicast group");
                else
                    logPrintf("Nothing sent to multicast group: no interface qualifies or every send failed");
            }
            else
            {
                // A list is logged as a whole: its messages are thousands.
                const int size = next.list->size();
                if (next.index == 0)
                    logPrintf("Send to multicast group: a list of %d messages", size);
                // Throttled, as without a usable interface each message of the list would log it.
                if (sent == 0)
                    logThrottled(dropLog, "unsent", "Nothing sent to multicast group of a list: no interface qualifies or every send failed");
                if (next.index == size - 1)
                    logPrintf("Send to multicast group: the list of %d messages is sent", size);
            }
        }
    }
    logPrintf("multicast: exit");
}
