#include "JuceIncludes.h"
#include "Logging.h"

class BrackmooreTarnwellApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "BrackmooreTarnwell"; }
    const juce::String getApplicationVersion() override { return "2.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow>("BrackmooreTarnwell", juce::Colours::black, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar(true);
        auto* content = new juce::Component();
        content->setSize(1200, 720);
        window->setContentOwned(content, true);
        window->centreWithSize(window->getWidth(), window->getHeight());
        window->setVisible(true);
    }

    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION(BrackmooreTarnwellApplication)
