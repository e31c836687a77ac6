#include "MainViewComponent.h"
#include "Logging.h"

MainViewComponent::MainViewComponent()
{
    // site panel: created first, with its listener, owner and broadcaster registration, and a
    // resizable edge on its right (widths 0..400).
    centre = std::make_unique<CenterViewComponent>();
    addAndMakeVisible(centre.get());
    centre->setOwner(this);
    centre->addListener(this);
    addActionListener(centre.get());
    // tools panel: created last, with a resizable edge on its left (widths 0..510).
}

MainViewComponent::~MainViewComponent()
{
    logPrintf("~MainViewComponent");
    removeActionListener(centre.get());
    centre = nullptr;
}

void MainViewComponent::processMessage(const juce::var& message)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.processMessage(message); });
}

void MainViewComponent::onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.onAudioStreamUnpack(audioHeader, data, size, channel); });
}

void MainViewComponent::saveState(juce::var& state)
{
    auto* o = new juce::DynamicObject();
    if (keptSite.getDynamicObject() != nullptr)
        o->setProperty("site", keptSite);
    if (keptTools.getDynamicObject() != nullptr)
        o->setProperty("tools", keptTools);
    juce::var centreState;
    centre->saveState(centreState);
    o->setProperty("centerPanel", centreState);
    state = juce::var(o);
}

void MainViewComponent::loadState(const juce::var& state)
{
    if (state["site"].getDynamicObject() != nullptr)
        keptSite = state["site"].clone();
    if (state["tools"].getDynamicObject() != nullptr)
        keptTools = state["tools"].clone();
    // An older form holds the viewport layout as "plugins" here: the centre keeps its state.
    if (state["plugins"].getDynamicObject() != nullptr)
        return;
    if (state["centerPanel"].getDynamicObject() != nullptr)
        centre->loadState(state["centerPanel"]);
}

void MainViewComponent::resized()
{
    centre->setBounds(getLocalBounds());
}
