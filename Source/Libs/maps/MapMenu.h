#pragma once
// The column of buttons over the street map: zoom in, zoom out, hold or follow, and the
// (hidden) map-mode button. Acts directly on the map it was given; sends no messages.
#include <juce_gui_basics/juce_gui_basics.h>

class StreetMapObject;

class MapMenu : public juce::Component, public juce::TooltipClient, public juce::Button::Listener
{
public:
    static constexpr int cameraBanding = 1;
    static constexpr int mapScrolling = 2;
    static constexpr int findServer = 4;
    static constexpr int maxZoom = 18;
    static constexpr int minZoomOut = 6;   // zooming out stops at this level

    explicit MapMenu(StreetMapObject* map);
    ~MapMenu() override;

    juce::String getTooltip() override { return "Map Menu"; }
    void buttonClicked(juce::Button* button) override;
    void showModeMenu();
    juce::PopupMenu buildModeMenu() const;
    void handleModeResult(int result);
    void setZoomTooltips(int level);

    juce::TextButton zoomIn { "ZI" };
    juce::TextButton zoomOut { "ZO" };
    juce::TextButton modeButton { "Map" };
    juce::TextButton holdButton { "Hold" };
    int mode = mapScrolling;

private:
    void zoomTo(int level);
    void toggleHold();

    StreetMapObject* map;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MapMenu)
};
