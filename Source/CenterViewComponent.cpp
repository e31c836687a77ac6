#include "CenterViewComponent.h"

CenterViewComponent::CenterViewComponent()
{
    layoutArea = std::make_unique<ViewportComponent>(1);
    addAndMakeVisible(layoutArea.get());
    layoutArea->setOwner(this);
    layoutArea->addListener(this);
    addActionListener(layoutArea.get());
    // controls panel: created here, registered as a listener and on the broadcaster, with a
    // resizable top edge (heights 0..200).
}

CenterViewComponent::~CenterViewComponent()
{
    removeActionListener(layoutArea.get());
    layoutArea = nullptr;
}

void CenterViewComponent::processMessage(const juce::var& message)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.processMessage(message); });
}

void CenterViewComponent::onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.onAudioStreamUnpack(audioHeader, data, size, channel); });
}

void CenterViewComponent::saveState(juce::var& state)
{
    auto* o = new juce::DynamicObject();
    juce::var plugins;
    layoutArea->saveState(plugins);
    o->setProperty("plugins", plugins);
    if (keptControls.getDynamicObject() != nullptr)
        o->setProperty("controls", keptControls);
    state = juce::var(o);
}

void CenterViewComponent::loadState(const juce::var& state)
{
    if (state["plugins"].getDynamicObject() != nullptr)
        layoutArea->loadState(state["plugins"]);
    if (state["controls"].getDynamicObject() != nullptr)
        keptControls = state["controls"].clone();
}

void CenterViewComponent::resized()
{
    // controls panel: (0, h - C, w, C), its edge the 4 pixels above, the layout area above that.
    layoutArea->setBounds(getLocalBounds());
}
