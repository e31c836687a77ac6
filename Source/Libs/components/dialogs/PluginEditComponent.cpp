#include "PluginEditComponent.h"
#include "PluginManagerComponent.h"

namespace
{
std::unique_ptr<juce::Label> dialogLabel(const juce::String& text, juce::Justification justification)
{
    auto label = std::make_unique<juce::Label>("new window", text);
    label->setFont(juce::Font(15.0f, juce::Font::plain));
    label->setJustificationType(justification);
    label->setEditable(false, false, false);
    return label;
}
} // namespace

PluginEditComponent::PluginEditComponent(GuiComponents* c) : content(c)
{
    framed = content != nullptr && content->hasPluginFrame();
    if (framed)
    {
        juce::StringArray names;
        if (auto* manager = content->getPluginManager())
            names = manager->getTileList();
        generalGroup = std::make_unique<juce::GroupComponent>("new group", "General");
        addAndMakeVisible(generalGroup.get());
        windowLabel = dialogLabel("Window:", juce::Justification::centredRight);
        windowLabel->setEnabled(false);
        addAndMakeVisible(windowLabel.get());
        windowCombo = std::make_unique<juce::ComboBox>("new combo box");
        windowCombo->setEditableText(false);
        windowCombo->setJustificationType(juce::Justification::centredLeft);
        windowCombo->setTextWhenNothingSelected("Global");
        windowCombo->setTextWhenNoChoicesAvailable({});
        windowCombo->addListener(this);
        windowCombo->setEnabled(false);
        for (int i = 0; i < names.size(); ++i)
            windowCombo->addItem(names[i], i + 1);
        addAndMakeVisible(windowCombo.get());
        trackingLabel = dialogLabel("Tracking:", juce::Justification::centredRight);
        trackingLabel->setEnabled(false);
        addAndMakeVisible(trackingLabel.get());
        trackingToggle = std::make_unique<juce::ToggleButton>(juce::String());
        trackingToggle->addListener(this);
        trackingToggle->setEnabled(false);
        addAndMakeVisible(trackingToggle.get());
        opaquenessLabel = dialogLabel("Opaqueness:", juce::Justification::centredRight);
        addAndMakeVisible(opaquenessLabel.get());
        opaquenessSlider = std::make_unique<juce::Slider>();
        opaquenessSlider->setSliderStyle(juce::Slider::LinearHorizontal);
        opaquenessSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        opaquenessSlider->setRange(0.0, 1.0, 0.05);
        opaquenessSlider->setPopupDisplayEnabled(true, false, this);
        opaquenessSlider->setColour(juce::Slider::backgroundColourId, juce::Colour(0x00ffffff));
        opaquenessSlider->addListener(this);
        opaquenessSlider->setValue((double) content->getProperty("Opaqueness"), juce::dontSendNotification);
        addAndMakeVisible(opaquenessSlider.get());
    }
    okButton.setButtonText("Ok");
    okButton.addListener(this);
    addAndMakeVisible(okButton);

    if (content == nullptr)
    {
        windowLabel = dialogLabel("No Properties", juce::Justification::centred);
        addAndMakeVisible(windowLabel.get());
        setSize(380, 50);
        windowLabel->setBounds(0, 0, getWidth(), 20);
        return;
    }
    if (framed)
    {
        windowCombo->setText(content->getProperty("WindowName").toString(), juce::sendNotificationAsync);
        trackingToggle->setToggleState((bool) content->getProperty("Tracking"), juce::dontSendNotification);
    }
    editPage = dynamic_cast<CustomPluginEditComponent*>(content->getEditComponent());
    if (editPage != nullptr)
    {
        editPage->loadSettings(*this);
        addAndMakeVisible(editPage);
    }
    setSize(380, (framed ? 160 : 40) + (editPage != nullptr ? editPage->getHeight() : 0));
}

PluginEditComponent::~PluginEditComponent()
{
    if (windowCombo != nullptr)
        windowCombo->clear(juce::dontSendNotification);
    if (editPage != nullptr)
        removeChildComponent(editPage);
    okButton.removeListener(this);
}

void PluginEditComponent::show(GuiComponents* c, std::function<void()> onConfirmed)
{
    auto* dialog = new PluginEditComponent(c);
    dialog->setAlwaysOnTop(true);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(dialog);
    options.dialogTitle = "Properties";
    options.dialogBackgroundColour = juce::Colour(0xffd3d3d3);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    juce::Component::SafePointer<juce::Component> alive(c);
    juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([alive, onConfirmed](int result) {
                                                                   if (result != 0 && alive != nullptr && onConfirmed)
                                                                       onConfirmed();
                                                               }));
}

juce::var PluginEditComponent::getComponentProperty(const juce::String& name)
{
    return content != nullptr ? content->getProperty(name) : juce::var();
}

void PluginEditComponent::setComponentProperty(const juce::String& name, const juce::var& value)
{
    if (content != nullptr)
        content->setProperty(name, value);
}

void PluginEditComponent::comboBoxChanged(juce::ComboBox*)
{
    if (hasFrame())
        content->setProperty("WindowName", windowCombo->getText());
}

void PluginEditComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == opaquenessSlider.get() && content != nullptr)
        content->setProperty("Opaqueness", (double) (float) slider->getValue());
}

void PluginEditComponent::buttonClicked(juce::Button* button)
{
    if (button != &okButton)
        return;
    if (hasFrame())
    {
        const auto window = windowCombo->getText();
        content->setProperty("WindowName", window);
        content->setProperty("Tracking", window != "Global" && trackingToggle->getToggleState());
    }
    // The page belongs to the plug-in's content and went with it.
    if (editPage != nullptr && content != nullptr)
        editPage->saveSettings(*this);
    dialoglook::endModal(*this, 1);
}

void PluginEditComponent::resized()
{
    const int w = juce::jmax(0, getWidth() - 16);
    if (hasFrame())
    {
        generalGroup->setBounds(8, 8, w, 120);
        windowLabel->setBounds(24, 32, 144, 24);
        windowCombo->setBounds(168, 32, 184, 24);
        trackingLabel->setBounds(24, 64, 144, 24);
        trackingToggle->setBounds(168, 64, 144, 24);
        opaquenessLabel->setBounds(24, 96, 144, 24);
        opaquenessSlider->setBounds(168, 96, 184, 24);
    }
    if (editPage != nullptr)
        editPage->setBounds(8, hasFrame() ? 128 : 8, w, editPage->getHeight());
    const int h = juce::jmax(0, getHeight() - 20);
    okButton.setBounds(juce::jmax(0, getWidth() - 20) / 2 - 25, h - juce::jmin(20, h) + 15, 70, 20);
}

void PluginEditComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(dialoglook::dialogBackgroundColourId));
    g.setColour(findColour(juce::Label::textColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 4.0f, 0.5f);
}

//==============================================================================
NumberPropEditComponent::NumberPropEditComponent(const juce::String& caption, bool absoluteValue) : absolute(absoluteValue)
{
    group = std::make_unique<juce::GroupComponent>("new group", caption);
    label = dialoglook::makeLabel("Value:");
    editor = dialoglook::makeEditor();
    for (juce::Component* c : std::initializer_list<juce::Component*> { group.get(), label.get(), editor.get(), &confirmButton })
        addAndMakeVisible(c);
    confirmButton.addListener(this);
    setSize(380, 120);
}

NumberPropEditComponent::~NumberPropEditComponent()
{
    confirmButton.removeListener(this);
}

void NumberPropEditComponent::buttonClicked(juce::Button* button)
{
    if (button != &confirmButton)
        return;
    if (editor->getText().isNotEmpty())
    {
        value = dialoglook::leadingInteger(editor->getText());
        if (absolute)
            value = std::abs(value);
    }
    dialoglook::endModal(*this, 1);
}

void NumberPropEditComponent::resized()
{
    group->setBounds(8, 8, juce::jmax(0, getWidth() - 16), 64);
    label->setBounds(24, 32, 144, 24);
    editor->setBounds(168, 32, 184, 24);
    const int h = juce::jmax(0, getHeight() - 20);
    confirmButton.setBounds(juce::jmax(0, getWidth() - 20) / 2 - 25, h - juce::jmin(20, h) + 15, 70, 20);
}

void NumberPropEditComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(dialoglook::dialogBackgroundColourId));
    g.setColour(juce::Colour(0xff555555));
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 4.0f, 0.5f);
}
