#pragma once
// Stand-ins for the console's menu actions and main view:
// the least the main content component's start-up, layout and shutdown use.
#include "JuceIncludes.h"
#include <functional>
#include "LayoutStandIns.h"

class MainContentComponent;

class MainActions : public juce::Component
{
public:
    explicit MainActions(MainContentComponent& owner);
    ~MainActions() override;
    void processAction(const juce::var& message);

    // How messages reach every listener of the main content component (set by it).
    std::function<void(const juce::var&)> broadcast;

private:
    MainContentComponent& owner;
};

// The centre view of the normal (non-freestyle) mode.
class MainViewComponent : public MainViewBaseComponent
{
public:
    MainViewComponent();
    ~MainViewComponent() override;
    void paint(juce::Graphics& g) override;
};
