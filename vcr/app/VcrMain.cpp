#include "VcrApplication.h"
#include "VcrPreferences.h"
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// SIGTERM and SIGINT ask the program to quit as the close button does; the handler only
// writes to a pipe that the message thread reads.
int quitPipe[2] = { -1, -1 };

void onQuitSignal(int)
{
    const char byte = 'q';
    [[maybe_unused]] auto ignored = ::write(quitPipe[1], &byte, 1);
}
}

class VcrApplicationObject : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "VCR"; }
    const juce::String getApplicationVersion() override { return VCR_FILE_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        installQuitSignals();
        std::vector<std::string> arguments;
        for (const auto& a : juce::JUCEApplicationBase::getCommandLineParameterArray())
            arguments.push_back(a.toStdString());
        const auto program = runningProgramFile();
        forms = std::make_unique<VcrForms>(program, vcrSettingsFile(program.getFileNameWithoutExtension()));
        forms->onQuit = [this] { systemRequestedQuit(); };
        if (auto r = forms->start(arguments); r.failed())
        {
            // A value that is not a whole number ends the start: nothing is saved.
            std::fprintf(stderr, "VCR: %s\n", r.getErrorMessage().toRawUTF8());
            setApplicationReturnValue(1);
            quit();
        }
    }

    void shutdown() override
    {
        forms = nullptr;
        removeQuitSignals();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

private:
    void installQuitSignals()
    {
        if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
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

    void removeQuitSignals()
    {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        if (quitPipe[0] >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(quitPipe[0]);
            ::close(quitPipe[0]);
            ::close(quitPipe[1]);
            quitPipe[0] = quitPipe[1] = -1;
        }
    }

    std::unique_ptr<VcrForms> forms;
};

START_JUCE_APPLICATION(VcrApplicationObject)
