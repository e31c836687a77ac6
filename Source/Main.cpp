#include "JuceIncludes.h"
#include "ClickedFieldFocus.h"
#include "CrashLog.h"
#include "DescriptorLimit.h"
#include "Logging.h"
#include "MainWindow.h"
#include "QuitSignals.h"
#include "StoredPassword.h"
#include "WorkerEnd.h"
#include "XEventWake.h"

namespace
{
void reportToApplication(const std::exception* e, const char* sourceFile, int lineNumber, const char* functionName);
}

class Tarnwell2DApplication : public juce::JUCEApplication
{
public:
    ~Tarnwell2DApplication() override
    {
        mainWindow = nullptr;
        fieldFocus = nullptr;
        eventWake = nullptr;
    }

    const juce::String getApplicationName() override { return "BrackmooreTarnwell"; }
    const juce::String getApplicationVersion() override { return "2.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        setUnhandledExceptionReceiver(reportToApplication);
        installFatalSignalRecord(getCrashLogFile());
        quitsignals::install();
        // Devices, listeners and files of a large estate outgrow the desktop's usual soft limit.
        logPrintf("Open descriptors allowed: %ld", raiseDescriptorLimitToHard());
        // Key material for stored passwords is made at the first start of an installation.
        getInstallationKeys();
        fieldFocus = std::make_unique<ClickedFieldFocus>();
        eventWake = std::make_unique<XEventWake>();
        mainWindow = std::make_unique<MainWindow>(getApplicationName());
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        fieldFocus = nullptr;
        eventWake = nullptr;
        // Workers the window's parts handed over go before the libraries they use; one that
        // still hangs on a device is left to the end of the process.
        workerend::waitUntilAllEnded(2000);
        quitsignals::remove();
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
    std::unique_ptr<ClickedFieldFocus> fieldFocus;
    std::unique_ptr<XEventWake> eventWake;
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
