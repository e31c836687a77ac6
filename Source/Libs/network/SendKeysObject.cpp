#include "SendKeysObject.h"
#include "Logging.h"

SendKeysObject::SendKeysObject() : juce::Thread("sendkey"), connection(std::make_unique<juce::StreamingSocket>())
{
    startThread();
}

SendKeysObject::~SendKeysObject()
{
    signalThreadShouldExit();
    waitForThreadToExit(-1);
    if (connection != nullptr)
        connection->close();
    connection.reset();
}

void SendKeysObject::setHost(const juce::String& address, int f)
{
    const juce::ScopedLock held(keyLock);
    host = address.upToFirstOccurrenceOf(":", false, false);
    flag = f;
}

void SendKeysObject::addKey(const juce::var& key)
{
    const juce::ScopedLock held(keyLock);
    if (host.isEmpty())
    {
        logPrintf("addkey Host empty");
        return;
    }
    keys.push_back(key);
}

void SendKeysObject::run()
{
    idleDeadline = 0;
    while (! threadShouldExit())
    {
        bool queued = false;
        {
            const juce::ScopedTryLock held(keyLock);
            queued = held.isLocked() && ! keys.empty();
        }
        if (connection == nullptr || ! queued)
        {
            juce::Thread::sleep(10);
            if (idleDeadline != 0 && idleDeadline - juce::Time::currentTimeMillis() <= 50)
            {
                logPrintf("sendKeys close connection");
                connection->close();
                connected = false;
                idleDeadline = 0;
            }
            continue;
        }

        juce::var key;
        juce::String target;
        {
            // The owner never waits for a connection attempt: the key leaves the queue first.
            const juce::ScopedTryLock held(keyLock);
            if (! held.isLocked() || keys.empty())
                continue;
            key = keys.front();
            keys.pop_front();
            target = host;
        }
        const auto record = keyRecord(key);
        juce::Thread::sleep(2);
        if (! connected)
        {
            logPrintf("sendKeys connect to %s", target.toRawUTF8());
            connection = std::make_unique<juce::StreamingSocket>();
            connected = connection->connect(target, port, 5000) && connection->waitUntilReady(false, 200) == 1;
            if (! connected)
            {
                logPrintf("sendKeys connect error");
                connection->close();
            }
        }
        if (connected && connection->write(record.data(), (int) record.size()) != (int) record.size())
        {
            // The device closed its side: the next key connects again.
            connection->close();
            connected = false;
        }
        idleDeadline = juce::Time::currentTimeMillis() + idleCloseMs;
    }
    if (connection != nullptr && connected)
        connection->close();
}
