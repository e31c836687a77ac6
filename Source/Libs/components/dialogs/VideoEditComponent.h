#pragma once
// The "Plugin Edit" dialog of a video tile: the tile's window name above the property page its
// view supplies, and one "Ok" that writes both back. The monitor tile's dialog is the same; the
// decoder tile's adds the decoder generation (DecoderEditComponent).
#include "DialogKeys.h"
#include "JuceIncludes.h"

class VideoComponents;
class VideoViewEditBase;

class VideoEditComponent : public juce::Component, public juce::Button::Listener
{
public:
    // tile may be null: the fields stay empty and Ok only closes the dialog.
    explicit VideoEditComponent (VideoComponents* tile);
    ~VideoEditComponent() override;

    void buttonClicked (juce::Button* button) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::TextEditor& getNameEditor() { return *nameEditor; }
    juce::TextButton& getOkButton() { return okButton; }
    VideoViewEditBase* getEditPage() const { return livePage(); }

    // Shows the dialog as the tiles do: asynchronously in a modal "Plugin Edit" window that owns
    // it; onResult gets the window's result (1 from Ok, 0 when closed) while the tile lives.
    static void launch (std::unique_ptr<VideoEditComponent> dialog, juce::Component& opener, std::function<void (int)> onResult);

protected:
    // groupHeight: of the information group; baseHeight: of the dialog without a property page.
    VideoEditComponent (VideoComponents* tile, int groupHeight, int baseHeight);
    void sizeToPage();

    // The tile or its page may go while the dialog is open (a layout replaced from elsewhere):
    // both are only used while they exist.
    VideoComponents* liveTile() const;
    VideoViewEditBase* livePage() const;

    VideoComponents* const tile;
    VideoViewEditBase* editPage = nullptr;
    juce::Component::SafePointer<juce::Component> tileGuard, pageGuard;

private:
    const int groupHeight, baseHeight;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::GroupComponent> group;
    std::unique_ptr<juce::TextEditor> nameEditor;
    juce::TextButton okButton;

    DialogKeys keys { *this, [this] { okButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoEditComponent)
};

// The monitor tile's dialog: the same fields, texts, layout and behaviour.
class MonitorEditComponent : public VideoEditComponent
{
public:
    using VideoEditComponent::VideoEditComponent;
};

// The decoder tile's dialog: the window name, the decoder generation and the property page.
// A change of the generation is written to the tile at once, not on Ok.
class DecoderEditComponent : public VideoEditComponent, public juce::ComboBox::Listener
{
public:
    explicit DecoderEditComponent (VideoComponents* tile);
    ~DecoderEditComponent() override;

    void comboBoxChanged (juce::ComboBox* combo) override;
    void resized() override;

    juce::ComboBox& getTypeCombo() { return *typeCombo; }

private:
    std::unique_ptr<juce::Label> typeLabel;
    std::unique_ptr<juce::ComboBox> typeCombo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecoderEditComponent)
};
