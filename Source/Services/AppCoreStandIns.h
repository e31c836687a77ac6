#pragma once
// Stand-in for the console's main view:
// the least the main content component's start-up, layout and shutdown use.
#include "JuceIncludes.h"
#include <functional>
#include "LayoutStandIns.h"

class MainContentComponent;

// The centre view of the normal (non-freestyle) mode.
class MainViewComponent : public MainViewBaseComponent
{
public:
    MainViewComponent();
    ~MainViewComponent() override;
    void paint(juce::Graphics& g) override;
};
