#pragma once
// The 16 x 16 symbol of one site on the street map. Its owners set its state directly; it
// reports a click, and a camera chosen from its popup menu, to its listeners.
#include <juce_gui_basics/juce_gui_basics.h>

class MapIcon : public juce::Component, public juce::TooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void mapIconChanged(const juce::var& message) = 0;
    };

    static constexpr int iconSize = 16;
    static constexpr int noCamerasItemId = 10005;

    explicit MapIcon(const juce::String& name);
    ~MapIcon() override;

    void setLatitude(double value);
    void setLongitude(double value);
    juce::String getTooltip() override { return tooltip; }
    juce::var getSiteCameras() const;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // The popup menu of a right-button press, and what choosing item `result` of it does.
    juce::PopupMenu buildMenu() const;
    void handleMenuResult(int result);

    bool tracked = false;
    juce::Colour colour { juce::Colours::red };
    int iconType = 0;
    juce::String tooltip;
    juce::var siteData;
    double latitude = 0.0;
    double longitude = 0.0;

private:
    void report(const juce::var& message);
    void rebuildTooltip();

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MapIcon)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MapIcon)
};
