#include "AmsComponent.h"
#include "Logging.h"
#include <juce_gui_basics/juce_gui_basics.h>

AmsComponent::AmsComponent(const juce::String&) : juce::Thread("loadmap") {}

AmsComponent::~AmsComponent()
{
    stopTimer();
    signalThreadShouldExit();
    {
        // A server that does not answer would hold the worker, and the console's end with it,
        // for the whole time-out of the request.
        std::lock_guard<std::mutex> held(queryLock);
        if (currentQuery != nullptr)
            currentQuery->cancel();
    }
    notify();
    stopThread(-1);
    std::lock_guard<std::mutex> held(queueLock);
    requests.clear();
    currentQuery = nullptr;
    logPrintf("~AmsComponent");
}

juce::String AmsComponent::getAddress() const
{
    std::lock_guard<std::mutex> held(loginLock);
    return storedAddress;
}

juce::String AmsComponent::getUser() const
{
    std::lock_guard<std::mutex> held(loginLock);
    return storedUser;
}

juce::String AmsComponent::getPassword() const
{
    std::lock_guard<std::mutex> held(loginLock);
    return storedPassword;
}

void AmsComponent::setAddress(const juce::String& a)
{
    std::lock_guard<std::mutex> held(loginLock);
    storedAddress = a;
}

void AmsComponent::setUser(const juce::String& u)
{
    std::lock_guard<std::mutex> held(loginLock);
    storedUser = u;
}

void AmsComponent::setPassword(const juce::String& p)
{
    std::lock_guard<std::mutex> held(loginLock);
    storedPassword = p;
}

void AmsComponent::start()
{
    startThread();
    startTimer(1000);
}

void AmsComponent::queueRequest(int kind, const juce::String& a, const juce::String& u, const juce::String& p)
{
    {
        std::lock_guard<std::mutex> held(queueLock);
        if (a.isEmpty())
            requests.push_back({ kind, {}, {}, {} });
        else
            requests.push_back({ kind, a, u, p });
    }
    notify();
}

int AmsComponent::getNumQueuedRequests() const
{
    std::lock_guard<std::mutex> held(queueLock);
    return (int) requests.size();
}

void AmsComponent::timerCallback()
{
    if (pollServerAvailability && ++availabilityTicks > pollServerIntervalSeconds)
    {
        availabilityTicks = 0;
        queueRequest(ams::availability, {}, {}, {});
    }
    if (pollGpsInfo && ++gpsTicks > pollGpsIntervalSeconds)
    {
        gpsTicks = 0;
        queueRequest(ams::gpsPositions, {}, {}, {});
    }
}

void AmsComponent::run()
{
    while (! threadShouldExit())
    {
        wait(1000);
        std::optional<AmsRequest> next;
        {
            std::lock_guard<std::mutex> held(queueLock);
            if (! requests.empty())
                next = requests.front();
        }
        if (! next || threadShouldExit())
            continue;
        requestServers(*next);
        std::lock_guard<std::mutex> held(queueLock);
        if (! requests.empty())
            requests.pop_front();
    }
}

void AmsComponent::requestServers(const AmsRequest& request)
{
    juce::String host = request.address, login = request.user, secret = request.password;
    if (host.isEmpty())
    {
        std::lock_guard<std::mutex> held(loginLock);
        host = storedAddress;
        login = storedUser;
        secret = storedPassword;
    }
    const auto path = ams::requestPath(request.kind, login, secret);
    if (path.isEmpty())
        return;
    auto query = std::make_unique<HttpRequestObject>(host, juce::String(), juce::String(), https);
    {
        std::lock_guard<std::mutex> held(queryLock);
        if (threadShouldExit())
            return;
        currentQuery = std::move(query);
    }
    // Only this thread replaces the request, so it outlives the call.
    const auto reply = currentQuery->performRequest(path, 5);
    if (threadShouldExit())
        return;

    if (request.kind == ams::connectionCheck)
    {
        const auto message = ams::connectionCheckMessage(reply);
        logPrintf("AMS Connection Check: %s", message.toRawUTF8());
        if (checkResult)
            checkResult(message);
        else
            juce::MessageManager::callAsync([message] {
                juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon, "AMS Connection Check", message, "Ok");
            });
        return;
    }
    if (sites == nullptr)
        return;
    const auto parsed = ams::parseListReply(reply);
    if (request.kind == ams::availability)
        ams::applyAvailabilityReply(parsed, *sites);
    else
        ams::applyGpsReply(parsed, *sites);
}
