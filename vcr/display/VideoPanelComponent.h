#pragma once
// The video panel: shows the frames the render thread composes. The render thread hands
// each frame over; the panel keeps a copy and repaints on the message thread.
#include "TDXRenderThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>

namespace vcrdisplay
{
class VideoPanelComponent : public juce::Component, public DisplaySurfaceTarget
{
public:
    VideoPanelComponent();
    ~VideoPanelComponent() override;

    void presentFrame(const juce::Image& frame) override;
    void paint(juce::Graphics& g) override;

    int framesPresented() const { return presented.load(); }

private:
    std::mutex frontLock;
    juce::Image front;
    std::atomic<bool> repaintPending { false };
    std::atomic<int> presented { 0 };
    // Repaints are posted from the render thread; this guards against a panel deleted meanwhile.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VideoPanelComponent)
};
}
