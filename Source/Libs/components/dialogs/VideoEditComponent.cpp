/*
 * Builds, lays out and closes the dialog that edits a video tile. The constructor borrows the
 * property page from the tile's view and derives the dialog's height from it; resized then places
 * everything from that height. Tile and page are kept as raw pointers with a guard beside each,
 * and code that runs after construction asks liveTile and livePage before it touches either. Ok
 * writes the fields to the tile and ends the window's modal state, which brings the result to the
 * callback set in launch. The decoder dialog reuses all of this and adds one row.
 */
#include "VideoEditComponent.h"
#include "VideoComponents.h"
#include "VideoViewEditBase.h"

namespace
{
// The scheme's dialog colour; the window background while no scheme has set it.
constexpr int dialogBackgroundColourId = 0x1005702;

std::unique_ptr<juce::Label> makeLabel (const juce::String& name, const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (name, text);
    label->setFont (juce::Font (15.0f, juce::Font::plain));
    label->setJustificationType (juce::Justification::centredRight);
    label->setEditable (false, false, false);
    return label;
}
}

// The heights belong together: the group ends at 8 + 64 = 72 and the button needs the last 25
// pixels. With a page 200 high the dialog is 300 high, the page covers 72 to 272 and the button
// 275 to 295.
VideoEditComponent::VideoEditComponent (VideoComponents* t) : VideoEditComponent (t, 64, 100) {}

VideoEditComponent::VideoEditComponent (VideoComponents* t, int groupHeightToUse, int baseHeightToUse)
    : tile (t), groupHeight (groupHeightToUse), baseHeight (baseHeightToUse)
{
    group = std::make_unique<juce::GroupComponent> ("new group", "Plugin Information");
    nameLabel = makeLabel ("new label", "Name:");
    nameEditor = std::make_unique<juce::TextEditor> ("new text editor");
    nameEditor->setMultiLine (false);
    nameEditor->setReadOnly (false);
    addAndMakeVisible (*group);
    addAndMakeVisible (*nameLabel);
    addAndMakeVisible (*nameEditor);

    okButton.setButtonText ("Ok");
    okButton.addListener (this);
    addAndMakeVisible (okButton);

    // The raw pointer does not change when the tile is deleted, but the guard turns null. It is
    // set even for a null tile, so liveTile needs only one test.
    tileGuard = tile;
    if (tile != nullptr)
    {
        // A tile without an editor, or with one of another type, gives null here, and the dialog
        // then shows the name alone.
        editPage = dynamic_cast<VideoViewEditBase*> (tile->getEditor());
        pageGuard = editPage;
        if (editPage != nullptr)
        {
            editPage->setSettings();
            // Adding by pointer makes the page a child without taking ownership, which is why the
            // destructor has to detach it.
            addAndMakeVisible (editPage);
        }
        nameEditor->setText (tile->getProperty ("WindowName").toString(), false);
    }
    // Setting the size runs resized at once, so all the children must exist by now. While this
    // constructor runs, the call reaches this class's resized and not an override.
    sizeToPage();
}

void VideoEditComponent::sizeToPage() { setSize (380, baseHeight + (editPage != nullptr ? editPage->getHeight() : 0)); }

VideoEditComponent::~VideoEditComponent()
{
    okButton.removeListener (this);
    // The page belongs to its view and goes back to it.
    if (auto* page = livePage())
        removeChildComponent (page);
}

VideoComponents* VideoEditComponent::liveTile() const { return tileGuard != nullptr ? tile : nullptr; }

VideoViewEditBase* VideoEditComponent::livePage() const { return pageGuard != nullptr ? editPage : nullptr; }

void VideoEditComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    group->setBounds (8, 8, juce::jmax (w - 16, 0), groupHeight);
    nameLabel->setBounds (24, 32, 144, 24);
    nameEditor->setBounds (nameLabel->getRight(), 32, 184, 24);
    // Only the width is fitted to the dialog. The page keeps its own height, since sizeToPage has
    // already counted that height into the dialog's.
    if (auto* page = livePage())
        page->setBounds (8, group->getBottom(), juce::jmax (w - 16, 0), page->getHeight());
    // At the width of 380 the button starts at 360 / 2 - 25 = 155 and its middle is at 190, half
    // the width. Its top is 25 pixels above the lower edge.
    okButton.setBounds (juce::jmax (0, w - 20) / 2 - 25, 15 + juce::jmax (0, h - 40), 70, 20);
}

void VideoEditComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (findColour (juce::Label::textColourId));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 4.0f, 0.5f);
}

void VideoEditComponent::buttonClicked (juce::Button* button)
{
    if (button != &okButton)
        return;
    if (auto* t = liveTile())
    {
        const auto name = nameEditor->getText();
        // A layout keeps its tiles by name: a second tile of one name would be lost at the next
        // restore. The dialog stays open for another name.
        if (name.isNotEmpty() && name != t->getProperty ("WindowName").toString() && t->isWindowNameTakenByAnother (name))
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Plugin Edit",
                                                    "Another tile of this layout is named \"" + name + "\" already. Please choose another name.");
            return;
        }
        // A cleared name field leaves the stored name alone, while the page's fields are still
        // written below.
        if (name.isNotEmpty())
            t->setProperty ("WindowName", name);
        // The tile has its view's page write its fields back (the decoder tile also puts a new
        // generation into effect).
        t->refreshEditor();
    }
    // The window that holds the dialog is the modal component, so the result goes to the parent.
    // Outside a window there is nothing to end.
    if (auto* parent = getParentComponent())
        parent->exitModalState (1);
}

void VideoEditComponent::launch (std::unique_ptr<VideoEditComponent> dialog, juce::Component& opener, std::function<void (int)> onResult)
{
    if (dialog == nullptr)
        return;
    dialog->setVisible (true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Plugin Edit";
    // The colour is looked up only when the look defines it, because the framework has no default
    // for this id.
    options.dialogBackgroundColour = opener.getLookAndFeel().isColourSpecified (dialogBackgroundColourId)
                                         ? opener.findColour (dialogBackgroundColourId)
                                         : opener.findColour (juce::ResizableWindow::backgroundColourId);
    // From here on the window owns the dialog, and the unique_ptr is empty.
    options.content.setOwned (dialog.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    if (window == nullptr)
        return;
    // The callback runs long after launch has returned, so it holds the opener weakly and onResult
    // by copy. If the opener is gone by then, the result is dropped.
    juce::Component::SafePointer<juce::Component> alive (&opener);
    juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::create ([alive, onResult] (int result) {
                                                                    if (alive != nullptr && onResult)
                                                                        onResult (result);
                                                                }));
}

//==============================================================================
DecoderEditComponent::DecoderEditComponent (VideoComponents* t) : VideoEditComponent (t, 96, 140)
{
    typeLabel = makeLabel ("lblDecoderType", "Type");
    typeCombo = std::make_unique<juce::ComboBox> ("cmbDecoderType");
    typeCombo->setEditableText (true);
    // The item ids, not the texts, are what is stored as "decoder_type".
    typeCombo->addItem ("Gen3 Kvx", 1);
    typeCombo->addItem ("Gen4 KVHD", 2);
    typeCombo->addListener (this);
    addAndMakeVisible (*typeLabel);
    addAndMakeVisible (*typeCombo);
    if (tile != nullptr)
    {
        // Selecting the stored id runs the type handler once, later, which writes it back.
        const int stored = (int) tile->getProperty ("decoder_type");
        // An id of 0 means "nothing selected" to a combo box, so a stored 0 leaves the box empty
        // and runs no handler.
        if (stored != 0)
            typeCombo->setSelectedId (stored, juce::sendNotificationAsync);
    }
    // The base constructor set the size before the type row existed and ran only its own resized,
    // so the row has no bounds until this call.
    resized();
}

DecoderEditComponent::~DecoderEditComponent() { typeCombo->removeListener (this); }

void DecoderEditComponent::resized()
{
    VideoEditComponent::resized();
    // The row ends at 64 + 24 = 88, inside the group of 96, which reaches down to 104.
    typeLabel->setBounds (24, 64, 144, 24);
    typeCombo->setBounds (typeLabel->getRight(), typeLabel->getY(), 184, 24);
}

void DecoderEditComponent::comboBoxChanged (juce::ComboBox* combo)
{
    // The notification queued by the constructor arrives later, when the tile may already be gone.
    auto* t = liveTile();
    if (combo != typeCombo.get() || t == nullptr)
        return;
    t->setProperty ("decoder_type", typeCombo->getSelectedId());
    t->getProperty ("getDecoderSiteIds");
}
