#pragma once
// Pan and tilt of the selected tile's camera: eight direction buttons around a centre button and
// a speed slider (0 to 15) in a box titled "Telem". A direction button sends
// {"type" 3, "group" "movement", "speed", "action" 1..8} when it goes down and the same with
// "action" 0 when it is let go, wherever the pointer is then; the stop also goes out when the
// press ends any other way (the button hidden or disabled, the frame or panel closing).
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"
#include "HoldButton.h"
#include <array>

// Shows where it is touched: a ring of 20 pixels follows the pointer while it is pressed. It
// sends nothing; the PTZ control keeps it hidden.
class PtzTouchControlComponent : public juce::Component, public juce::Button::Listener
{
public:
    PtzTouchControlComponent() = default;
    void buttonClicked (juce::Button*) override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    int touchX = 0, touchY = 0;
    bool touching = false;
};

class PtzComponent : public ControlContent
{
public:
    explicit PtzComponent (GuiPluginComponents* frame);
    ~PtzComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void setScheme (int dark) override;
    void releaseHeldButtons() override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    // The direction buttons by their code, 1 north to 8 north-west; 0 is the centre button.
    juce::DrawableButton& button (int code);

    juce::GroupComponent group;
    juce::Slider speedSlider;
    PtzTouchControlComponent touchPad;

private:
    struct Direction
    {
        int code;        // 1..8, 0 for the centre
        int row, column;
        int edges;
    };
    static const std::array<Direction, 9>& directions();

    // In the order north-west, north, north-east, west, centre, east, south-west, south, south-east.
    std::array<std::unique_ptr<juce::DrawableButton>, 9> buttons;
    std::array<std::unique_ptr<juce::DrawableImage>, 8> arrows;   // north-west .. west, clockwise
    bool touchPadMode = false;
    bool slidersMade = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PtzComponent)
};

class PtzPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit PtzPluginComponent (PluginManagerComponent* owner);
    PtzComponent& getPtz() { return static_cast<PtzComponent&> (*getContent()); }
};

class PtzPanelComponent : public ControlPanelComponent
{
public:
    PtzPanelComponent();
    PtzComponent& getPtz() { return static_cast<PtzComponent&> (*getContent()); }
};
