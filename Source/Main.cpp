#include "JuceIncludes.h"
#include "CrashLog.h"
#include "Logging.h"
#include "MainWindow.h"
#include "StoredPassword.h"
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// SIGTERM and SIGINT ask the application to quit, as the close button does. The handler
// only writes to a pipe; the message thread reads it and quits.
int quitPipe[2] = { -1, -1 };

void onQuitSignal(int)
{
    const char byte = 'q';
    [[maybe_unused]] auto ignored = ::write(quitPipe[1], &byte, 1);
}

void reportToApplication(const std::exception* e, const char* sourceFile, int lineNumber, const char* functionName);
}

class Tarnwell2DApplication : public juce::JUCEApplication
{
public:
    ~Tarnwell2DApplication() override { mainWindow = nullptr; }

    const juce::String getApplicationName() override { return "BrackmooreTarnwell"; }
    const juce::String getApplicationVersion() override { return "2.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        setUnhandledExceptionReceiver(reportToApplication);
        installQuitSignals();
        // Key material for stored passwords is made at the first start of an installation.
        getInstallationKeys();
        mainWindow = std::make_unique<MainWindow>(getApplicationName());
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        removeQuitSignals();
        setUnhandledExceptionReceiver(nullptr);
    }

    void anotherInstanceStarted(const juce::String&) override {}

    void systemRequestedQuit() override { quit(); }

    void unhandledException(const std::exception* e, const juce::String& sourceFilename, int lineNumber) override
    {
        unhandledException(e, sourceFilename.toRawUTF8(), lineNumber, "");
    }

    void unhandledException(const std::exception* e, const char* sourceFile, int lineNumber, const char* functionName)
    {
        appendCrashRecord(getCrashLogFile(), e, sourceFile, lineNumber, functionName);
    }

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
        if (quitPipe[0] < 0)
            return;
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        juce::LinuxEventLoop::unregisterFdCallback(quitPipe[0]);
        ::close(quitPipe[0]);
        ::close(quitPipe[1]);
        quitPipe[0] = quitPipe[1] = -1;
    }

    std::unique_ptr<MainWindow> mainWindow;
};

namespace
{
void reportToApplication(const std::exception* e, const char* sourceFile, int lineNumber, const char* functionName)
{
    if (auto* app = dynamic_cast<Tarnwell2DApplication*>(juce::JUCEApplicationBase::getInstance()))
        app->unhandledException(e, sourceFile, lineNumber, functionName);
}
}

START_JUCE_APPLICATION(Tarnwell2DApplication)
