/*
 * Converts between pixels and times for a strip drawn over a video view. Painting reads the view's
 * start, current time and play position and places the tick; a click goes the other way, from x to
 * a time, and is posted to the view as a JSON message. The bar stores no times, so both directions
 * follow what the view reports at that moment.
 */
#include "TimelineBarComponent.h"
#include "VideoViewBase.h"

namespace
{
const juce::Colour barColour { 0xffd3d3d3 };
}

TimelineBarComponent::TimelineBarComponent(VideoViewBase* v) : view(v)
{
    setInterceptsMouseClicks(true, true);
}

int TimelineBarComponent::timeAt(int x, juce::Rectangle<int> bar, int start, int end)
{
    if (bar.getWidth() <= 0)
        return start;
    // A bar 200 wide at x 100 over the times 1000 to 2000 gives 5 per pixel, so x 150 becomes
    // 1250. The span is taken in 64 bits because the difference of two ints can overflow.
    const double perPixel = (double) ((int64_t) end - start) / bar.getWidth();
    const double offset = (x - bar.getX()) * perPixel;
    // The limit is applied while the value is still a double, as converting one outside the int
    // range is undefined.
    return (int) juce::jlimit((double) INT_MIN, (double) INT_MAX, std::trunc(offset) + start);
}

std::optional<juce::Rectangle<int>> TimelineBarComponent::tickArea(juce::Rectangle<int> bar, int start, int end, int position)
{
    // A play position at or past the end is drawn just before it. In a span shorter than 3 that
    // falls before the start, and no tick is drawn.
    if (position >= end)
        position = end - 3;
    // With the start at (or past) the end there is no span to place a tick on.
    if (position < start || end <= start)
        return std::nullopt;
    // Four pixels stay free on each side: in a bar 208 wide at x 0, over 1000 to 2000, position
    // 1500 lands at x 104.
    const double scale = juce::jmax(bar.getWidth() - 8, 0) / (double) ((int64_t) end - start);
    const int offset = (int) std::trunc(((int64_t) position - start) * scale);
    return juce::Rectangle<int>(bar.getX() + 4 + offset, bar.getY() + 4 + juce::jmax(bar.getHeight() - 8, 0) / 2, 4, 10);
}

void TimelineBarComponent::paint(juce::Graphics& g)
{
    if (view == nullptr)
        return;
    const auto bar = getBounds();
    g.setColour(barColour);
    g.setFont(juce::jlimit(0.1f, 10000.0f, 12.0f));
    g.drawRoundedRectangle(bar.reduced(1).toFloat(), 4.0f, 1.5f);

    const juce::Rectangle<int> text(bar.getX() + 3, bar.getY() + 3, juce::jmax(bar.getWidth() - 6, 0), juce::jmax(bar.getHeight() - 6, 0));
    g.drawText(view->getTimelineStartText(), text, juce::Justification::topLeft, true);
    g.drawText(view->getCurrentTimeText(), text, juce::Justification::topRight, true);

    if (const auto tick = tickArea(bar, view->getTimelineStart(), view->getCurrentTime(), view->getTimeVal()))
        g.fillRoundedRectangle(tick->toFloat(), 2.0f);
}

bool TimelineBarComponent::handleClick(int x, int y)
{
    if (view == nullptr || y - getY() < 0)
        return false;
    const int t = timeAt(x, getBounds(), view->getTimelineStart(), view->getCurrentTime());
    auto* param = new juce::DynamicObject();
    param->setProperty("type", 1);
    param->setProperty("utc", t);
    auto* message = new juce::DynamicObject();
    message->setProperty("type", "TimelineBarControlModeChange");
    message->setProperty("origin", "TimelineBarComponent");
    message->setProperty("action", "change");
    message->setProperty("param", juce::var(param));
    view->postVar(juce::JSON::toString(juce::var(message), false));
    return true;
}

void TimelineBarComponent::showProperties()
{
    juce::PopupMenu menu;
    // The item has nothing to open yet; the menu shows what the bar offers.
    menu.addColouredItem(1, "Properties", juce::Colours::black);
    menu.showMenuAsync(juce::PopupMenu::Options());
}
