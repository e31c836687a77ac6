#include "MulticastObject.h"

#include "Logging.h"

namespace
{
constexpr int64_t datagramQueueBytes = 16 * 1024 * 1024;

int64_t wallClockMs()
{
    return juce::Time::currentTimeMillis();
}

// Throughput of all receivers together, logged once a second.
std::atomic<int64_t> receivedBytes { 0 };
std::atomic<int64_t> nextThroughputLog { 0 };

void countThroughput(int bytes)
{
    receivedBytes += bytes;
    const auto now = wallClockMs();
    auto due = nextThroughputLog.load();
    if (now >= due && nextThroughputLog.compare_exchange_strong(due, now + 1000))
        logPrintf("kbps %d", (int) (receivedBytes.exchange(0) / 1024));
}
}

MulticastObject::MulticastObject()
    : juce::Thread("Multicast"),
      socket(std::make_unique<UdpMulticastSocket>()),
      queue(std::make_unique<TNetQueue>(datagramQueueBytes, TNetQueue::Overflow::dropOldest)),
      cname(juce::SystemStats::getComputerName().substring(0, 15)),
      nextReportTime(wallClockMs() + reportIntervalMs)
{
    socket->setBroadcast(true);
    startThread();
}

MulticastObject::~MulticastObject()
{
    // The thread is stopped before the group is left, so the two never touch the socket together.
    signalThreadShouldExit();
    queue->close();
    stopThread(-1);
    leave();
    socket.reset();
    queue.reset();
}

void MulticastObject::setGroup(const juce::String& group, int port)
{
    logPrintf("MulticastObject join %s %d", group.toRawUTF8(), port);
    {
        const std::lock_guard<std::mutex> held(requestLock);
        requestedGroup = group;
        requestedPort = port;
    }
    state = JoinRequested;
}

void MulticastObject::requestLeave()
{
    state = LeaveRequested;
}

void MulticastObject::setConfig(const juce::StringArray& lines)
{
    std::vector<uint8_t> bytes;
    if (parseMulticastConfig(lines, bytes))
    {
        const std::lock_guard<std::mutex> held(reassemblyLock);
        reassembler.setConfiguration(std::move(bytes));
    }
}

std::vector<uint8_t> MulticastObject::getConfiguration() const
{
    const std::lock_guard<std::mutex> held(reassemblyLock);
    return reassembler.getConfiguration();
}

juce::StringArray MulticastObject::getJoinedInterfaces() const
{
    const std::lock_guard<std::mutex> held(interfaceLock);
    return joinedInterfaces;
}

void MulticastObject::run()
{
    logPrintf("MulticastObject run");
    auto processQueue = std::make_unique<MultiProcessQueue>(this);
    logPrintf("new ProcessQueue");
    processQueue->startThread();

    while (! threadShouldExit())
    {
        switch (state.load())
        {
            case JoinRequested:
            {
                juce::String group;
                int port = 0;
                {
                    const std::lock_guard<std::mutex> held(requestLock);
                    group = requestedGroup;
                    port = requestedPort;
                }
                const bool joined = join(group, port);
                // A new request that came while joining is kept.
                auto expected = JoinRequested;
                state.compare_exchange_strong(expected, joined ? WaitingForStart : MulticastIdle);
                break;
            }
            case WaitingForStart:
                processMulticastHeader();
                wait(10);
                break;
            case MulticastStreaming:
                onRead();
                break;
            case LeaveRequested:
            {
                // Idle is reported once the groups are left; a join asked for meanwhile is kept.
                leave();
                auto expected = LeaveRequested;
                state.compare_exchange_strong(expected, MulticastIdle);
                break;
            }
            case MulticastIdle:
            default:
                wait(10);
                break;
        }
    }

    logPrintf("MulticastObject Terminating");
    queue->stopReading();
    processQueue->signalThreadShouldExit();
    processQueue->stopThread(-1);
    processQueue.reset();
    logPrintf("MulticastObject finished");
}

bool MulticastObject::join(const juce::String& group, int port)
{
    leave();
    {
        const std::lock_guard<std::mutex> held(reassemblyLock);
        reassembler.reset();
    }
    if (! socket->isBound() && ! socket->bindToPort(port))
    {
        logPrintf("Multicast bind error");
        return false;
    }

    const auto addresses = listHostIPv4Addresses();
    juce::StringArray joined;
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
    {
        const std::lock_guard<std::mutex> held(interfaceLock);
        interfaceAddresses = addresses;
        joinedInterfaces = joined;
    }
    joinedGroup = group;
    joinedPort = port;
    sendReceiverReport();
    return true;
}

void MulticastObject::leave()
{
    juce::StringArray addresses;
    {
        const std::lock_guard<std::mutex> held(interfaceLock);
        addresses = interfaceAddresses;
        joinedInterfaces.clear();
    }
    if (joinedGroup.isNotEmpty())
        for (const auto& address : qualifyingInterfaces(addresses, true))
            if (socket->leaveGroup(joinedGroup, address))
                logPrintf("Multicast leave on interface %s", address.toRawUTF8());

    queue->setNoWait();
    queue->close();
    juce::Thread::sleep(100);
    queue->clear();
}

void MulticastObject::reassembleAndDeliver(const uint8_t* data, int length, bool insertConfiguration)
{
    std::unique_ptr<kavro::StreamPacket> packet;
    {
        const std::lock_guard<std::mutex> held(reassemblyLock);
        packet = reassembler.reassemble(data, length, insertConfiguration);
    }
    if (packet != nullptr && packet->length != 0)
    {
        const std::lock_guard<std::recursive_mutex> held(deliveryLock);
        listeners.call([&](Listener& l) { l.packetArrived(packet.get()); });
    }
}

void MulticastObject::processMulticastHeader()
{
    uint8_t datagram[multicastDatagramLimit];
    if (socket->waitUntilReadable(500) == 1)
    {
        const int n = socket->read(datagram, (int) sizeof(datagram));
        const auto start = classifyMulticastStart(datagram, n);
        if (start != MulticastStart::none)
        {
            if (start == MulticastStart::mpeg4SequenceHeader)
                logPrintf("multicast_dec start streaming vos found");
            else if (start == MulticastStart::mpeg4IntraFrame)
                logPrintf("multicast_dec start streaming iframe found");
            else
                logPrintf("multicast_dec start streaming h264 found");
            // Streaming is reported before the start is handed on, so nobody sees a picture of
            // a receiver that still says it waits; the datagrams after it are read by this
            // thread once this one is delivered, so they keep their order.
            auto expected = WaitingForStart;
            if (state.compare_exchange_strong(expected, MulticastStreaming))
            {
                logPrintf("ProcessMulticastHeader streaming");
                reassembleAndDeliver(datagram, n, start == MulticastStart::mpeg4IntraFrame);
            }
        }
    }
    checkReport();
}

void MulticastObject::onRead()
{
    uint8_t datagram[multicastDatagramLimit];
    const int n = socket->waitUntilReadable(500) == 1 ? socket->read(datagram, (int) sizeof(datagram)) : 0;
    if (n > 0)
    {
        countThroughput(n);
        if (queue != nullptr)
            queue->push(datagram, n);
        else
            logPrintf("MulticastSocket::on_read(%d) add packet error", n);
    }
    else
        wait(10);
    checkReport();
}

void MulticastObject::checkReport()
{
    if (nextReportTime - wallClockMs() <= 50)
    {
        nextReportTime = wallClockMs() + reportIntervalMs;
        sendReceiverReport();
    }
}

void MulticastObject::sendReceiverReport()
{
    juce::StringArray addresses;
    {
        const std::lock_guard<std::mutex> held(interfaceLock);
        addresses = interfaceAddresses;
    }
    if (socket == nullptr || addresses.isEmpty() || joinedGroup.isEmpty())
        return;
    const auto report = buildReceiverReport(cname);
    for (const auto& address : qualifyingInterfaces(addresses, false))
    {
        socket->setOutgoingInterface(address);
        socket->write(joinedGroup, joinedPort + 1, report.data(), (int) report.size());
    }
}

// ---------------------------------------------------------------- reassembly thread

MultiProcessQueue::MultiProcessQueue(MulticastObject* o) : juce::Thread("Proq"), owner(o)
{
}

MultiProcessQueue::~MultiProcessQueue()
{
    logPrintf("~ProcessQueue");
    if (owner != nullptr)
        owner->queue->stopReading();
    stopThread(-1);
    logPrintf("~ProcessQueue Done");
}

void MultiProcessQueue::run()
{
    logPrintf("Proq Thread start");
    while (! threadShouldExit())
    {
        if (owner == nullptr)
        {
            wait(100);
            continue;
        }
        if (owner->getState() == MulticastObject::MulticastStreaming && owner->queue->blockCount() > 0)
        {
            std::unique_ptr<NetBlock> block;
            while (! threadShouldExit() && owner->getState() == MulticastObject::MulticastStreaming
                   && owner->queue->pop(block) == 1)
            {
                owner->reassembleAndDeliver(block->data.get(), block->length, false);
                block.reset();
            }
        }
        else
            wait(1);
    }
    logPrintf("Proq Terminating");
    logPrintf("Proq Thread Finished");
}
