#include "QuitSignals.h"
#include "VcrApplication.h"
#include "VcrPreferences.h"
#include <cstdio>

class VcrApplicationObject : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "VCR"; }
    const juce::String getApplicationVersion() override { return VCR_FILE_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        quitsignals::install();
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
        quitsignals::remove();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

private:
    std::unique_ptr<VcrForms> forms;
};

START_JUCE_APPLICATION(VcrApplicationObject)
