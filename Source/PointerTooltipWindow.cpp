/*
 * Lets a component give its tip only after asking the display where the pointer is, and then
 * leaves the text to the framework.
 */
#include "PointerTooltipWindow.h"

juce::String PointerTooltipWindow::getTipFor (juce::Component& component)
{
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (! pointerIsOver (component, pointer))
        return {};
    if (&component != askedFor.getComponent())
    {
        auto* previous = askedFor.getComponent();
        // A deleted component also leaves a null pointer here; askedBefore tells that apart from
        // the very first query, which is not held back.
        const bool previousWent = askedBefore && (previous == nullptr || ! pointerIsOver (*previous, pointer));
        // Returns before the newcomer is remembered, so later queries are held back too until the
        // pointer moves.
        if (previousWent && pointer == pointedAt)
            return {};
        askedFor = &component;
        askedBefore = true;
    }
    pointedAt = pointer;
    return juce::TooltipWindow::getTipFor (component);
}

bool PointerTooltipWindow::pointerIsOver (juce::Component& component, juce::Point<int> screenPosition)
{
    if (! component.isShowing())
        return false;
    auto* under = juce::Desktop::getInstance().findComponentAt (screenPosition);
    return under == &component || component.isParentOf (under);
}
