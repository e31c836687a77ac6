#include "OpenFilesChooser.h"
#include "Logging.h"

namespace
{
constexpr int dialogWidth = 640, dialogHeight = 460;
constexpr int rowHeight = 24, margin = 8, labelWidth = 80, buttonWidth = 80;

juce::String quoted(const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

// The framework's browser with its own name box out of sight: with several files allowed that
// box is read-only, and the dialog's box takes its place below the list.
class OpenFilesChooser::Browser : public juce::FileBrowserComponent
{
public:
    Browser(const juce::File& folder, const juce::FileFilter* filter)
        : FileBrowserComponent(openMode | canSelectFiles | canSelectMultipleItems, folder, filter, nullptr)
    {
    }

    void resized() override
    {
        FileBrowserComponent::resized();
        for (auto* child : getChildren())
            if (auto* box = dynamic_cast<juce::TextEditor*>(child))
                box->setVisible(false);
        if (auto* list = dynamic_cast<juce::Component*>(getDisplayComponent()))
            list->setBounds(list->getBounds().withBottom(getHeight()));
    }
};

OpenFilesChooser::OpenFilesChooser(const juce::File& folder, const juce::String& patterns, const juce::String& extension)
    : filter(patterns, "*", "files"), defaultExtension(extension.trimCharactersAtStart("."))
{
    browser = std::make_unique<Browser>(folder, &filter);
    browser->addListener(this);
    addAndMakeVisible(*browser);

    nameLabel.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(nameLabel);
    nameBox.setMultiLine(false);
    // The box is where the focus goes whenever the window takes it (it opens, or the window
    // manager hands it back), and Escape there closes the dialog as anywhere else in it.
    nameBox.setExplicitFocusOrder(1);
    nameBox.setEscapeAndReturnKeysConsumed(false);
    nameBox.onReturnKey = [this] { open(); };
    nameBox.onTextChange = [this] { problem.setText({}, juce::dontSendNotification); };
    addAndMakeVisible(nameBox);

    problem.setColour(juce::Label::textColourId, juce::Colours::darkred);
    addAndMakeVisible(problem);

    openButton.onClick = [this] { open(); };
    cancelButton.onClick = [this] {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    };
    addAndMakeVisible(openButton);
    addAndMakeVisible(cancelButton);
    setSize(dialogWidth, dialogHeight);
}

OpenFilesChooser::~OpenFilesChooser()
{
    browser->removeListener(this);
}

juce::DialogWindow* OpenFilesChooser::launch(const juce::String& title, const juce::File& folder, const juce::String& patterns, Chosen then,
                                             const juce::String& defaultExtension)
{
    auto* chooser = new OpenFilesChooser(folder, patterns, defaultExtension);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.content.setOwned(chooser);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    auto* window = options.launchAsync();
    if (window != nullptr)
        window->setWantsKeyboardFocus(false);
    if (chooser->nameBox.isShowing())
        chooser->nameBox.grabKeyboardFocus();
    juce::Component::SafePointer<OpenFilesChooser> safe(chooser);
    if (window != nullptr)
        juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([safe, then](int result) {
                                                                       juce::Array<juce::File> files;
                                                                       if (result == 1 && safe != nullptr)
                                                                           files = safe->getChosenFiles();
                                                                       if (then)
                                                                           then(files);
                                                                   }));
    return window;
}

juce::FileBrowserComponent& OpenFilesChooser::getBrowser()
{
    return *browser;
}

juce::StringArray OpenFilesChooser::typedNames() const
{
    const auto text = nameBox.getText().trim();
    if (! text.startsWithChar('"'))
        return juce::StringArray(text);
    juce::StringArray names;
    names.addTokens(text, " ", "\"");
    names.trim();
    names.removeEmptyStrings();
    for (auto& name : names)
        name = name.unquoted();
    names.removeEmptyStrings();
    return names;
}

juce::File OpenFilesChooser::resolve(const juce::String& name) const
{
    const auto file = browser->getRoot().getChildFile(name);
    if (file.exists() || defaultExtension.isEmpty() || file.getFileExtension().isNotEmpty())
        return file;
    for (const auto& extension : { defaultExtension, defaultExtension.toLowerCase(), defaultExtension.toUpperCase() })
        if (const auto withExtension = file.withFileExtension(extension); withExtension.exists())
            return withExtension;
    return file;
}

void OpenFilesChooser::open()
{
    if (nameBox.getText().trim().isEmpty())
    {
        refuse("Choose a file in the list or type its name.");
        return;
    }
    const auto names = typedNames();
    juce::Array<juce::File> files;
    for (const auto& name : names)
    {
        const auto file = resolve(name);
        if (file.isDirectory() && names.size() == 1)
        {
            browser->setRoot(file);
            nameBox.clear();
            shownSelection.clear();
            return;
        }
        if (file.isDirectory())
        {
            refuse(quoted(name) + " is a folder.");
            return;
        }
        if (! file.existsAsFile())
        {
            refuse(quoted(name) + " does not exist.");
            return;
        }
        files.addIfNotAlreadyThere(file);
    }
    finish(files);
}

void OpenFilesChooser::refuse(const juce::String& words)
{
    problem.setText(words, juce::dontSendNotification);
    const auto* window = findParentComponentOfClass<juce::DialogWindow>();
    logPrintf("%s: %s (in %s)", (window != nullptr ? window->getName() : juce::String("Open")).toRawUTF8(), words.toRawUTF8(),
              browser->getRoot().getFullPathName().toRawUTF8());
    // The next typing replaces what was refused.
    if (nameBox.isShowing())
        nameBox.grabKeyboardFocus();
    nameBox.selectAll();
}

void OpenFilesChooser::finish(const juce::Array<juce::File>& files)
{
    chosen = files;
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(1);
}

void OpenFilesChooser::selectionChanged()
{
    juce::StringArray names;
    auto* list = browser->getDisplayComponent();
    for (int i = 0; list != nullptr && i < list->getNumSelectedFiles(); ++i)
        if (const auto file = list->getSelectedFile(i); file.existsAsFile())
            names.add(file.getRelativePathFrom(browser->getRoot()));
    // A folder picked in the list leaves the box as it is.
    if (names.isEmpty())
        return;
    if (names.size() > 1)
        for (auto& name : names)
            name = quoted(name);
    shownSelection = names.joinIntoString(" ");
    nameBox.setText(shownSelection, false);
    problem.setText({}, juce::dontSendNotification);
}

void OpenFilesChooser::fileDoubleClicked(const juce::File& file)
{
    if (file.existsAsFile())
        finish({ file });
}

void OpenFilesChooser::browserRootChanged(const juce::File&)
{
    if (nameBox.getText() == shownSelection)
        nameBox.clear();
    shownSelection.clear();
    problem.setText({}, juce::dontSendNotification);
}

void OpenFilesChooser::resized()
{
    auto area = getLocalBounds().reduced(margin);
    auto buttons = area.removeFromBottom(rowHeight);
    cancelButton.setBounds(buttons.removeFromRight(buttonWidth));
    buttons.removeFromRight(margin);
    openButton.setBounds(buttons.removeFromRight(buttonWidth));
    area.removeFromBottom(margin / 2);
    problem.setBounds(area.removeFromBottom(rowHeight));
    auto nameRow = area.removeFromBottom(rowHeight);
    nameLabel.setBounds(nameRow.removeFromLeft(labelWidth));
    nameBox.setBounds(nameRow);
    area.removeFromBottom(margin / 2);
    browser->setBounds(area);
}

void OpenFilesChooser::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
}
