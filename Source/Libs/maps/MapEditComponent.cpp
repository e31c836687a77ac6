/*
 * Builds the dialog's fields from the map's current values and writes them back only when "Ok" is
 * clicked. The map is held weakly throughout, so the dialog can outlive it.
 */
#include "MapEditComponent.h"
#include "CameraMapComponent.h"
#include "DialogLook.h"

MapEditComponent::MapEditComponent(CameraMapComponent* cameraMap) : map(cameraMap)
{
    informationGroup = std::make_unique<juce::GroupComponent>("new group", "Plugin Information");
    nameLabel = dialoglook::makeLabel("Name:");
    nameEditor = dialoglook::makeEditor();
    additionalGroup = std::make_unique<juce::GroupComponent>("new group", "Additional");
    numberLabel = dialoglook::makeLabel("Map Num:");
    numberEditor = dialoglook::makeEditor();
    okButton = std::make_unique<juce::TextButton>("Ok");
    okButton->addListener(this);
    for (juce::Component* c : std::initializer_list<juce::Component*> { informationGroup.get(), nameLabel.get(), nameEditor.get(),
                                                                        additionalGroup.get(), numberLabel.get(), numberEditor.get(), okButton.get() })
        addAndMakeVisible(c);
    if (cameraMap != nullptr)
    {
        // Filled without a change notification, since this is the starting value and not an edit.
        nameEditor->setText(cameraMap->getWindowName(), false);
        numberEditor->setText(cameraMap->getMapNumber(), false);
    }
    // Comes last because setting the size calls resized(), which uses all the child components.
    setSize(380, 165);
}

MapEditComponent::~MapEditComponent() = default;

void MapEditComponent::buttonClicked(juce::Button* button)
{
    if (button != okButton.get())
        return;
    // Null when the map has been deleted meanwhile; the values are then dropped, but the dialog
    // still ends with 1.
    if (auto* m = dynamic_cast<CameraMapComponent*>(map.getComponent()))
    {
        if (nameEditor->getText().isNotEmpty())
            m->setWindowName(nameEditor->getText());
        if (numberEditor->getText().isNotEmpty())
            m->setMapNumber(numberEditor->getText());
    }
    dialoglook::endModal(*this, 1);
}

void MapEditComponent::paint(juce::Graphics& g)
{
    g.fillAll(dialoglook::dialogBackground(*this));
    g.setColour(findColour(juce::GroupComponent::textColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 4.0f, 0.5f);
}

void MapEditComponent::resized()
{
    const int w = getWidth();
    // Each row takes its position from the one placed before it, so the order matters. At the 380
    // x 165 set by the constructor the groups span y 8 to 72 and 72 to 136, and the button sits at
    // y 140, centred on x 190.
    informationGroup->setBounds(8, 8, w - 16, 64);
    nameLabel->setBounds(24, 32, 144, 24);
    nameEditor->setBounds(nameLabel->getRight(), 32, 184, 24);
    additionalGroup->setBounds(8, informationGroup->getBottom(), w - 16, 64);
    numberLabel->setBounds(24, additionalGroup->getY() + 24, 144, 24);
    numberEditor->setBounds(numberLabel->getRight(), numberLabel->getY(), 184, 24);
    okButton->setBounds((w - 20) / 2 - 25, getHeight() - 25, 70, 20);
}
