#include "GaugeEditComponent.h"
#include "DialogLook.h"
#include "GaugeComponent.h"
#include "Logging.h"

namespace
{
std::unique_ptr<juce::Label> makeGeneralLabel(const juce::String& text)
{
    auto label = dialoglook::makeLabel(text);
    label->setName("new window");
    return label;
}
}

GaugeComponent* GaugeEditComponent::getGaugeFrame() const
{
    return static_cast<GaugeComponent*>(frame.getComponent());
}

GaugeEditComponent::GaugeEditComponent(GaugeComponent* gaugeFrame) : frame(gaugeFrame)
{
    jassert(gaugeFrame != nullptr);
    const auto windows = gaugeFrame != nullptr ? gaugeFrame->getWindowList() : juce::StringArray("Global");

    generalGroup = std::make_unique<juce::GroupComponent>("new group", "General");
    addAndMakeVisible(*generalGroup);

    windowLabel = makeGeneralLabel("Window:");
    addAndMakeVisible(*windowLabel);

    windowCombo = std::make_unique<juce::ComboBox>("new combo box");
    windowCombo->setEditableText(false);
    windowCombo->setJustificationType(juce::Justification::centredLeft);
    windowCombo->setTextWhenNothingSelected("Global");
    windowCombo->setTextWhenNoChoicesAvailable({});
    for (int i = 0; i < windows.size(); ++i)
        if (windows[i].isNotEmpty())
            windowCombo->addItem(windows[i], i + 1);
    windowCombo->addListener(this);
    addAndMakeVisible(*windowCombo);

    trackingLabel = makeGeneralLabel("Tracking:");
    addAndMakeVisible(*trackingLabel);
    trackingToggle = std::make_unique<juce::ToggleButton>(juce::String());
    trackingToggle->addListener(this);
    addAndMakeVisible(*trackingToggle);

    opaquenessLabel = makeGeneralLabel("Opaqueness:");
    addAndMakeVisible(*opaquenessLabel);
    opaquenessSlider = std::make_unique<juce::Slider>(juce::String());
    opaquenessSlider->setSliderStyle(juce::Slider::LinearHorizontal);
    opaquenessSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    opaquenessSlider->setRange(0.0, 1.0, 0.05);
    opaquenessSlider->setPopupDisplayEnabled(true, true, this);
    opaquenessSlider->setColour(juce::Slider::backgroundColourId, juce::Colour(0x00ffffffu));
    opaquenessSlider->addListener(this);
    addAndMakeVisible(*opaquenessSlider);

    okButton.setButtonText("Ok");
    okButton.addListener(this);
    addAndMakeVisible(okButton);

    if (auto* f = getGaugeFrame())
    {
        opaquenessSlider->setValue((double) f->getGaugeProperty("Opaqueness"), juce::sendNotificationAsync);
        page = f->getEditorComponent();
        if (page != nullptr)
        {
            page->loadFromGauge(*this);
            addAndMakeVisible(*page);
        }
        windowCombo->setText(f->getGaugeProperty("WindowName").toString(), juce::sendNotificationAsync);
        trackingToggle->setToggleState((bool) f->getGaugeProperty("Tracking"), juce::dontSendNotification);
    }
    setSize(dialogWidth, generalHeight + (page != nullptr ? page->getHeight() : 0));
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

GaugeEditComponent::~GaugeEditComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    for (auto& field : fieldsHeard)
        if (auto* editor = field.getComponent())
            editor->removeListener(this);
    windowCombo->clear(juce::dontSendNotification);
    // The page belongs to the gauge and serves its next opening.
    if (page != nullptr)
        removeChildComponent(page.getComponent());
    generalGroup = nullptr;
    windowCombo = nullptr;
    windowLabel = nullptr;
    trackingLabel = nullptr;
    opaquenessLabel = nullptr;
    trackingToggle = nullptr;
    opaquenessSlider = nullptr;
}

juce::DialogWindow* GaugeEditComponent::launch(GaugeComponent& frame, const juce::String& title, bool logOpening)
{
    if (logOpening)
        logPrintf("Gauge Settings Dialogue");
    auto* dialog = new GaugeEditComponent(&frame);
    dialog->setAlwaysOnTop(true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = dialoglook::dialogBackground(frame);
    options.content.setOwned(dialog);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    juce::Component::SafePointer<GaugeComponent> weakFrame(&frame);
    if (window != nullptr)
        juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([weakFrame](int) {
                                                                       if (auto* f = weakFrame.getComponent())
                                                                           f->settingsChanged();
                                                                   }));
    return window;
}

void GaugeEditComponent::comboBoxChanged(juce::ComboBox* box)
{
    auto* f = getGaugeFrame();
    if (box != windowCombo.get() || f == nullptr)
        return;
    f->setGaugeProperty("WindowName", windowCombo->getText());
    // The page reads the window it lists from the gauge, so the name goes first.
    if (auto* current = f->getEditorComponent())
        current->fillVariableList(*this);
}

void GaugeEditComponent::buttonClicked(juce::Button* button)
{
    if (button != &okButton)
        return;
    commitOpenEdit();
    if (auto* f = getGaugeFrame())
    {
        const auto window = windowCombo->getText();
        f->setGaugeProperty("WindowName", window);
        f->setGaugeProperty("Tracking", window != "Global" && trackingToggle->getToggleState());
        if (page != nullptr)
            page->applyToGauge(*this);
    }
    dialoglook::endModal(*this, 1);
}

void GaugeEditComponent::globalFocusChanged(juce::Component* focused)
{
    auto* editor = dynamic_cast<juce::TextEditor*>(focused);
    if (editor == nullptr || ! isParentOf(editor))
        return;
    fieldsHeard.erase(std::remove(fieldsHeard.begin(), fieldsHeard.end(), nullptr), fieldsHeard.end());
    if (std::find(fieldsHeard.begin(), fieldsHeard.end(), editor) != fieldsHeard.end())
        return;
    editor->addListener(this);
    fieldsHeard.emplace_back(editor);
}

void GaugeEditComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // The click comes after this round of the editor's listeners, in which a combo's text
    // takes what was typed.
    okButton.triggerClick();
}

void GaugeEditComponent::commitOpenEdit()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || ! isParentOf(focused))
        return;
    if (auto* label = focused->findParentComponentOfClass<juce::Label>())
        label->hideEditor(false);
}

void GaugeEditComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == opaquenessSlider.get())
        if (auto* f = getGaugeFrame())
            f->setGaugeProperty("Opaqueness", (double) (float) opaquenessSlider->getValue());
}

void GaugeEditComponent::resized()
{
    const int w = juce::jmax(0, getWidth() - 16);
    generalGroup->setBounds(8, 8, w, 120);
    windowLabel->setBounds(24, 32, 144, 24);
    windowCombo->setBounds(windowLabel->getRight(), 32, 184, 24);
    trackingLabel->setBounds(24, windowLabel->getBottom() + 8, 144, 24);
    trackingToggle->setBounds(trackingLabel->getRight(), trackingLabel->getY(), 144, 24);
    opaquenessLabel->setBounds(24, trackingLabel->getBottom() + 8, 144, 24);
    opaquenessSlider->setBounds(opaquenessLabel->getRight(), opaquenessLabel->getY(), 184, 24);
    if (page != nullptr)
        page->setBounds(8, generalGroup->getBottom(), w, page->getHeight());
    const int h = juce::jmax(0, getHeight() - 20);
    okButton.setBounds(juce::jmax(0, getWidth() - 20) / 2 - 25, h - juce::jmin(20, h) + 15, 70, 20);
}

void GaugeEditComponent::paint(juce::Graphics& g)
{
    g.fillAll(dialoglook::dialogBackground(*this));
    g.setColour(findColour(juce::Label::textColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 4.0f, 0.5f);
}
