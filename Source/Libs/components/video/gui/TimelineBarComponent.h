#pragma once
// The 30-pixel strip along the bottom of a video tile: the start and current times of the
// tile's view with a tick at the play position; a click jumps to the time under the mouse.
// Not a child component: the tile sets its bounds, paints it in tile coordinates and hands it
// clicks. Message thread only.
#include "JuceIncludes.h"

class VideoViewBase;

class TimelineBarComponent : public juce::Component
{
public:
    explicit TimelineBarComponent(VideoViewBase* view);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void resized() override {}

    // A left click in tile coordinates; false when it lies above the bar.
    bool handleClick(int x, int y);
    bool isAtOrBelowTop(int y) const { return y >= getY(); }
    void showProperties();

    // The time a click at x (tile coordinates) stands for, and the tick's left edge (or
    // nothing when no tick is drawn), for the given start, end and play position.
    static int timeAt(int x, juce::Rectangle<int> bar, int start, int end);
    static std::optional<juce::Rectangle<int>> tickArea(juce::Rectangle<int> bar, int start, int end, int position);

private:
    VideoViewBase* view;
};
