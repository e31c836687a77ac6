#include "QuitSignals.h"
#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int quitPipe[2] = { -1, -1 };

void onQuitSignal(int)
{
    const char byte = 'q';
    [[maybe_unused]] auto ignored = ::write(quitPipe[1], &byte, 1);
}
}

namespace quitsignals
{
void install()
{
    if (quitPipe[0] >= 0 || ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(quitPipe[0], [](int fd) {
        char buffer[16];
        while (::read(fd, buffer, sizeof(buffer)) > 0) {}
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void remove()
{
    if (quitPipe[0] < 0)
        return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback(quitPipe[0]);
    ::close(quitPipe[0]);
    ::close(quitPipe[1]);
    quitPipe[0] = quitPipe[1] = -1;
}
}
