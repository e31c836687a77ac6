#include "SiteTreeLook.h"
#include "SiteTreeMessages.h"

namespace sitetree
{
namespace
{
juce::Colour defaultColour(int colourId)
{
    switch (colourId)
    {
        case panelBackgroundColourId: return juce::Colour(0xff1e2328);
        case groupBoxColourId: return juce::Colour(0xffa0a8b0);
        case rowTextColourId: return juce::Colour(0xffe0e4e8);
        case selectedRowTextColourId: return juce::Colours::white;
        case dialogBackgroundColourId: return juce::Colour(0xff2a3036);
        default: return juce::Colours::grey;
    }
}
} // namespace

juce::Colour colourOf(const juce::Component* component, int colourId)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (c->isColourSpecified(colourId))
            return c->findColour(colourId, false);
    const auto& lookAndFeel = component != nullptr ? component->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    if (lookAndFeel.isColourSpecified(colourId))
        return lookAndFeel.findColour(colourId);
    return defaultColour(colourId);
}

void launchDialog(const juce::String& title, std::unique_ptr<juce::Component> content, juce::Component& openedFrom,
                  std::function<void(int, juce::Component&)> onClose)
{
    juce::Component::SafePointer<juce::Component> contentRef(content.get());
    juce::Component::SafePointer<juce::Component> from(&openedFrom);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = colourOf(&openedFrom, dialogBackgroundColourId);
    options.content.setOwned(content.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    // Modal callbacks run before the dismissed window deletes its content.
    juce::ModalComponentManager::getInstance()->attachCallback(
        window, juce::ModalCallbackFunction::create([from, contentRef, onClose](int result) {
            if (from != nullptr && contentRef != nullptr && onClose)
                onClose(result, *contentRef);
        }));
}
} // namespace sitetree
