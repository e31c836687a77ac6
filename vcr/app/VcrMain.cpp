#include "QuitSignals.h"
#include "VcrApplication.h"
#include "VcrPreferences.h"
#include <cstdio>

class VcrApplicationObject : public juce::JUCEApplication
{
public:
    static constexpr const char* usageText =
        "Usage: VCR [Key=Value ...]\n"
        "Plays recordings and exported media; without arguments it opens the recordings next to it.\n"
        "Keys (whole numbers): Aspect, DateFormat (0 dd-mm-yy, 1 mm-dd-yy, 2 yy-mm-dd), Embedded,\n"
        "SpeedUnits (0 knots, 1 km/h, 2 mph), GpsTimedate, GpsLat, GpsLong, GpsSpeed, GpsCourse,\n"
        "GpsZone, GpsTacho, VehicleData, CaptureType (0 WMV, 1 AVI).\n";

    const juce::String getApplicationName() override { return "VCR"; }
    const juce::String getApplicationVersion() override { return VCR_FILE_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        quitsignals::install();
        std::vector<std::string> arguments;
        for (const auto& a : juce::JUCEApplicationBase::getCommandLineParameterArray())
            arguments.push_back(a.toStdString());
        // Asked from a terminal what the player takes, it answers there and opens nothing.
        for (const auto& a : arguments)
            if (a == "--help" || a == "-h")
            {
                std::fputs(usageText, stdout);
                std::fflush(stdout);
                setApplicationReturnValue(0);
                quit();
                return;
            }
        try
        {
            const auto program = runningProgramFile();
            forms = std::make_unique<VcrForms>(program, vcrSettingsFile(program.getFileNameWithoutExtension()));
            forms->onQuit = [this] { systemRequestedQuit(); };
            // A value that is not a whole number ends the start: nothing is saved.
            if (auto r = forms->start(arguments); r.failed())
                stopTheStart(r.getErrorMessage());
        }
        catch (const std::exception& e)
        {
            stopTheStart(e.what());
        }
        catch (...)
        {
            stopTheStart({});
        }
    }

    void shutdown() override
    {
        forms = nullptr;
        quitsignals::remove();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

private:
    // The start failed: the forms go, the reason is told in a box (the player may have been
    // started from a medium, with nobody reading its output), and the program ends with 1
    // once the box is closed.
    void stopTheStart(const juce::String& reason)
    {
        const juce::String text = reason.isNotEmpty() ? reason : juce::String("The program could not start.");
        setApplicationReturnValue(1);
        forms = nullptr;
        std::fprintf(stderr, "VCR: %s\n", text.toRawUTF8());
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "VCR", text, "OK", nullptr,
                                               juce::ModalCallbackFunction::create([](int) { quit(); }));
    }

    std::unique_ptr<VcrForms> forms;
};

START_JUCE_APPLICATION(VcrApplicationObject)
