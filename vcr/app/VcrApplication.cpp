#include "VcrApplication.h"
#include "AboutBox.h"
#include "CaptureDialog.h"
#include "ControlForm.h"
#include "ExportDialog.h"
#include "MainForm.h"
#include <unistd.h>

class VcrForms::MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow(VcrForms& f)
        : juce::DocumentWindow("VCR", juce::Colours::lightgrey, juce::DocumentWindow::allButtons), forms(f)
    {
        setUsingNativeTitleBar(true);
        setResizable(true, false);
        setConstrainer(&constrainer);
    }

    void closeButtonPressed() override
    {
        if (forms.onQuit)
            forms.onQuit();
    }

private:
    // The window refuses sizes the main form does not take (while recording, or below
    // 949 x 600 with the transport form docked, unless it grows).
    struct Constrainer : juce::ComponentBoundsConstrainer
    {
        explicit Constrainer(MainWindow& w) : window(w) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>&,
                         bool, bool, bool, bool) override
        {
            auto* content = dynamic_cast<TDisp*>(window.getContentComponent());
            if (content == nullptr)
                return;
            const int dw = previous.getWidth() - content->getWidth(), dh = previous.getHeight() - content->getHeight();
            const bool recording = window.forms.transport != nullptr && window.forms.transport->spcmdRecord.getPicture() == 15;
            if (! content->canResizeTo(bounds.getWidth() - dw, bounds.getHeight() - dh, recording))
                bounds = previous;
        }
        MainWindow& window;
    } constrainer { *this };

    VcrForms& forms;
};

juce::File runningProgramFile()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n > 0)
        return juce::File(juce::String::fromUTF8(buffer, (int) n));
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

VcrForms::VcrForms(const juce::File& programFile, const juce::File& settingsFile)
{
    mainWindow = std::make_unique<MainWindow>(*this);
    main = new TDisp();
    mainWindow->setContentOwned(main, true);
    mainWindow->centreWithSize(mainWindow->getWidth(), mainWindow->getHeight());
    exporter = std::make_unique<TParExport>(*main);
    capture = std::make_unique<TScreenCapture>(*main);
    transport = std::make_unique<TVcrControl>(*main, *exporter, *capture, programFile, settingsFile);
    about = std::make_unique<TfrmAboutBox>(vcrFileVersion());
    transport->setAboutBox(about.get());
    exporter->setControlForm(transport.get());
}

VcrForms::~VcrForms()
{
    transport = nullptr;
    about = nullptr;
    capture = nullptr;
    exporter = nullptr;
    mainWindow = nullptr;
}

juce::Result VcrForms::start(const std::vector<std::string>& arguments)
{
    mainWindow->setVisible(true);
    transport->onCloseRequest = [this] {
        if (onQuit)
            onQuit();
    };
    auto r = transport->start(arguments);
    mainWindow->centreWithSize(mainWindow->getWidth(), mainWindow->getHeight());
    return r;
}

juce::DocumentWindow& VcrForms::window()
{
    return *mainWindow;
}
