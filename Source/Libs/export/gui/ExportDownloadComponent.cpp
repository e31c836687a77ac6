/*
 * Lets the operator drag files and folders from a folder tree into a list, then ends a modal
 * dialog with a result that tells the opener what to do with that list. The tree's selection
 * becomes the drag description, and the drop turns that string into a list entry. The list box
 * draws straight from exportList and selectedRow, so a change to either must be followed by a
 * repaint, and a change in the number of entries by updateContent() first.
 */
#include "ExportDownloadComponent.h"

#include "UserFolders.h"

int edListItem::getNumRows()
{
    return dialog.exportList.size();
}

void edListItem::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool)
{
    // A list box may ask for rows below the last entry to fill its height; OwnedArray gives null
    // for such an index, so nothing is drawn there.
    auto* entry = dialog.exportList[row];
    if (entry == nullptr)
        return;
    const bool selected = row == dialog.selectedRow;
    const auto colour = dialog.listBox.findColour(juce::ListBox::textColourId);
    g.setColour(colour);
    if (selected)
        g.drawRect(0, 0, width, height, 1);
    g.setFont(juce::Font("Arial", 18.0f, selected ? juce::Font::bold : juce::Font::plain));
    g.drawText(entry->path, 5, 0, width - 5, height, juce::Justification::centredLeft, true);
}

void edListItem::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    dialog.selectedRow = row;
    // Two rows change their look, the one left and the one clicked, so the whole list is redrawn.
    dialog.listBox.repaint();
}

ExportDownloadComponent::ExportDownloadComponent(const juce::File& startFolder)
{
    firstFolder = startFolder != juce::File() ? startFolder : getUserFolder();
    secondFolder = getDocumentsFolder();
    // The folder list is scanned on this thread, so the tree stays empty unless it runs.
    previewThread.startThread();
    folderList.setDirectory(firstFolder, true, true);
    fileTree.addListener(this);
    for (auto* c : std::initializer_list<juce::Component*> { &fileTree, &firstFolderButton, &secondFolderButton, &listBox, &removeButton,
                                                            &copyButton, &playerToggle, &burnButton })
        addAndMakeVisible(c);
    for (auto* b : std::initializer_list<juce::Button*> { &firstFolderButton, &secondFolderButton, &removeButton, &copyButton, &burnButton })
        b->addListener(this);
    setSize(640, 480);
}

ExportDownloadComponent::~ExportDownloadComponent()
{
    fileTree.removeListener(this);
    // Detached here so that the list box cannot ask listModel for rows while the members are being
    // destroyed.
    listBox.setModel(nullptr);
    previewThread.stopThread(2000);
}

void ExportDownloadComponent::selectionChanged()
{
    // Dragging a tree item out carries the path of the first selected file or folder.
    const auto selected = fileTree.getSelectedFile(0);
    fileTree.setDragAndDropDescription(selected.getFullPathName());
}

void ExportDownloadComponent::itemDropped(const SourceDetails& details)
{
    // The array owns the new entry, which goes to the end wherever it was dropped; the same path
    // dropped twice gives two rows.
    exportList.add(new FileObject(details.description.toString()));
    listBox.updateContent();
    listBox.repaint();
}

void ExportDownloadComponent::buttonClicked(juce::Button* button)
{
    // Does nothing when the dialog sits in no DialogWindow.
    auto leave = [this](int result) {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(result);
    };
    if (button == &removeButton)
    {
        if (selectedRow >= 0 && selectedRow < exportList.size())
        {
            // Deletes the entry but keeps the index. With three entries and row 1 removed, the
            // former row 2 becomes the selected row 1; after removing the last row the index is
            // past the end, and the test above makes Remove do nothing.
            exportList.remove(selectedRow);
            listBox.updateContent();
            listBox.repaint();
        }
    }
    else if (button == &copyButton)
        leave(2);
    else if (button == &burnButton)
        leave(1);
    else if (button == &firstFolderButton)
        folderList.setDirectory(firstFolder, true, true);
    else if (button == &secondFolderButton)
        folderList.setDirectory(secondFolder, true, true);
}

void ExportDownloadComponent::resized()
{
    auto area = getLocalBounds();
    auto left = area.removeFromLeft(getWidth() / 2);
    auto folderButtons = left.removeFromBottom(30);
    fileTree.setBounds(left);
    firstFolderButton.setBounds(folderButtons.removeFromLeft(folderButtons.getWidth() / 2));
    secondFolderButton.setBounds(folderButtons);

    // At 640 by 480 the right half keeps 310 pixels after this gap: a list 380 high over three
    // rows of 30, with 10 left at the bottom.
    area.removeFromLeft(10);
    auto bottom = area.removeFromBottom(100);
    listBox.setBounds(area);
    removeButton.setBounds(bottom.removeFromTop(30));
    auto copyRow = bottom.removeFromTop(30);
    playerToggle.setBounds(copyRow.removeFromRight(100));
    copyRow.removeFromRight(10);
    copyButton.setBounds(copyRow);
    burnButton.setBounds(bottom.removeFromTop(30));
}

void ExportDownloadComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void ExportDownloadComponent::show(std::function<void(int, ExportDownloadComponent&)> done)
{
    auto* dialog = new ExportDownloadComponent();
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(dialog);
    options.dialogTitle = "Export Downloaded Video";
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    auto* window = options.launchAsync();
    // The callback can be attached because launchAsync() has already made the window modal.
    // Closing by Escape or the title bar passes 0, unlike the buttons' 1 and 2.
    if (window != nullptr)
        juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([dialog, done](int result) {
            // The window still holds the dialog here; it is deleted after this callback.
            if (done)
                done(result, *dialog);
        }));
}
