/*
 * Copies each composed frame into a front image on the render thread and paints that image, scaled
 * to the panel, on the message thread. The front lock keeps paint from reading a half-copied
 * frame. presentFrame posts at most one repaint at a time.
 */
#include "VideoPanelComponent.h"

namespace vcrdisplay
{
VideoPanelComponent::VideoPanelComponent()
{
    setOpaque(true);
}

VideoPanelComponent::~VideoPanelComponent()
{
    *alive = false;
}

void VideoPanelComponent::presentFrame(const juce::Image& frame)
{
    {
        const std::lock_guard<std::mutex> held(frontLock);
        // Reallocated only when the size changes. Both images are 32-bit, hence 4 bytes a pixel
        // below.
        if (!front.isValid() || front.getBounds() != frame.getBounds())
            front = juce::Image(juce::Image::ARGB, frame.getWidth(), frame.getHeight(), false, juce::SoftwareImageType());
        const juce::Image::BitmapData from(frame, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to(front, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < frame.getHeight(); ++y)
            std::memcpy(to.getLinePointer(y), from.getLinePointer(y), static_cast<size_t>(frame.getWidth()) * 4);
    }
    ++presented;
    // One repaint waits at a time; frames that come before it is served are shown by it.
    if (repaintPending.exchange(true))
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
    {
        repaintPending = false;
        return;
    }
    // The flag is captured by value, so it outlives the panel and can be tested before any member
    // is touched.
    juce::MessageManager::callAsync([this, flag = alive] {
        if (!*flag)
            return;
        repaintPending = false;
        repaint();
    });
}

void VideoPanelComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    const std::lock_guard<std::mutex> held(frontLock);
    if (front.isValid())
        g.drawImage(front, getLocalBounds().toFloat());
}
}
