/*
 * Runs an editor page for named variables, each with a value and a unit, in a StoreUser opened on
 * a JSON file in the user folder. Choosing another name first stores the fields of the variable
 * shown so far and then loads the new one; currentName links the two steps. Edits reach the store
 * on a change of name, on "Add variable", before a restart and when the page is destroyed, not on
 * each keystroke. The delayed restart uses no member of the page object, so the page may be gone
 * by then.
 */
#include "ProgramOptionScript.h"
#include "Logging.h"
#include "QncRun.h"
#include "UserFolders.h"

namespace
{
std::unique_ptr<juce::Label> pageLabel(const juce::String& text, int y)
{
    auto label = std::make_unique<juce::Label>(juce::String(), juce::String());
    label->setText(text, juce::dontSendNotification);
    // The leading 00 is the alpha part, so the label is fully transparent and the page background
    // shows through.
    label->setColour(juce::Label::backgroundColourId, juce::Colour(0x00ffffff));
    label->setColour(juce::Label::outlineColourId, juce::Colour(0x00ffffff));
    label->setBounds(24, y, 144, 24);
    return label;
}

std::unique_ptr<juce::TextEditor> pageEditor(int y)
{
    auto editor = std::make_unique<juce::TextEditor>(juce::String());
    editor->setMultiLine(false);
    editor->setColour(juce::TextEditor::outlineColourId, juce::Colour(0xffd3d3d3));
    editor->setBounds(168, y, 184, 24);
    return editor;
}

std::unique_ptr<juce::TextButton> pageButton(const juce::String& text, int x, int y, int width)
{
    auto button = std::make_unique<juce::TextButton>(juce::String());
    button->setButtonText(text);
    button->setBounds(x, y, width, 24);
    return button;
}
}

ProgramOptionScript::ProgramOptionScript()
{
    // Has to come before fillList(), which reads the names from this store.
    store = std::make_unique<StoreUser>(getUserFolder().getChildFile("NonVolVar.json"));

    variableLabel = pageLabel("Variable:", 10);
    variableCombo = std::make_unique<juce::ComboBox>(juce::String());
    // Free text lets the operator type the name of a variable that does not exist yet; "Add
    // variable" takes it from here.
    variableCombo->setEditableText(true);
    variableCombo->setColour(juce::TextEditor::outlineColourId, juce::Colour(0xffd3d3d3));
    variableCombo->setBounds(168, 10, 184, 24);
    fillList();
    addButton = pageButton("Add variable", 352, 10, 115);
    removeButton = pageButton("Remove Variable", 467, 10, 115);
    valueLabel = pageLabel("Value:", 38);
    valueEditor = pageEditor(38);
    unitLabel = pageLabel("Unit:", 66);
    unitEditor = pageEditor(66);
    scriptingLabel = pageLabel("Scripting:", 94);
    restartButton = pageButton("Restart Scripting Process", 168, 94, 184);

    for (juce::Component* c : std::initializer_list<juce::Component*> { variableLabel.get(), variableCombo.get(), addButton.get(),
                                                                       removeButton.get(), valueLabel.get(), valueEditor.get(),
                                                                       unitLabel.get(), unitEditor.get(), scriptingLabel.get(),
                                                                       restartButton.get() })
        addAndMakeVisible(c);
    // Listeners are attached once the list is filled and all controls exist, because the handlers
    // use the store and the fields.
    variableCombo->addListener(this);
    valueEditor->addListener(this);
    unitEditor->addListener(this);
    for (auto* b : { addButton.get(), removeButton.get(), restartButton.get() })
        b->addListener(this);
}

ProgramOptionScript::~ProgramOptionScript()
{
    // The last edit has no later change of name to store it, so it is stored here, while the
    // editors and the store still exist.
    storeShownVariable();
    variableCombo->removeListener(this);
    variableLabel = nullptr;
    variableCombo = nullptr;
    valueLabel = nullptr;
    valueEditor = nullptr;
    unitLabel = nullptr;
    unitEditor = nullptr;
    addButton = nullptr;
    removeButton = nullptr;
    scriptingLabel = nullptr;
    restartButton = nullptr;
    // Publishes the variables to the global store and writes the file.
    store = nullptr;
}

void ProgramOptionScript::storeShownVariable()
{
    // Writes under currentName, not under the combo text, which may already show the next name.
    // With no current name, as at the start or after a removal, nothing is written.
    if (currentName.isNotEmpty())
        store->setVariable(currentName, valueEditor->getText(), unitEditor->getText());
}

void ProgramOptionScript::fillList()
{
    const auto names = store->getStore().getVariableNames();
    // Item ids start at 1, because a combo box uses 0 for "nothing selected": names[0] gets id 1.
    for (int i = 0; i < names.size(); ++i)
    {
        logPrintf("Add Combo : <%s> element %d from %d", names[i].toRawUTF8(), i, names.size());
        if (names[i].isNotEmpty())
            variableCombo->addItem(names[i], i + 1);
    }
}

void ProgramOptionScript::comboBoxChanged(juce::ComboBox* combo)
{
    if (combo != variableCombo.get())
        return;
    // Must run before the fields are reloaded. On a change from "a" to "b" the combo already reads
    // "b" while currentName is still "a", so the old fields go to "a" and only then are replaced
    // by those of "b".
    storeShownVariable();
    const auto name = variableCombo->getText();
    // An empty name (after a removal) looks nothing up, so no nameless variable is made.
    if (name.isNotEmpty())
    {
        auto& s = store->getStore();
        valueEditor->setText(s.getVariable(name).toString(), true);
        unitEditor->setText(s.getUnit(name), true);
    }
    // Set on an empty name too, which keeps storeShownVariable() idle until a name is chosen.
    currentName = name;
}

void ProgramOptionScript::buttonClicked(juce::Button* button)
{
    const auto name = variableCombo->getText();
    if (button == addButton.get())
    {
        // Without a name there is nothing to store the fields under, so the press is ignored.
        if (name.isEmpty())
            return;
        store->setVariable(name, valueEditor->getText(), unitEditor->getText());
        variableCombo->addItem(name, variableCombo->getNumItems() + 1);
    }
    else if (button == removeButton.get())
    {
        if (name.isEmpty())
            return;
        store->getStore().removeVariable(name);
        // Cleared before the combo changes: its notification comes later and calls
        // storeShownVariable(), which would bring the removed variable back under the old name.
        currentName.clear();
        // Asynchronous, so comboBoxChanged() runs after this handler has finished and finds an
        // empty name.
        variableCombo->setText({}, juce::sendNotificationAsync);
        valueEditor->setText({}, true);
        unitEditor->setText({}, true);
        variableCombo->setSelectedId(0, juce::sendNotificationAsync);
        variableCombo->clear(juce::sendNotificationAsync);
        // The list is rebuilt from the store, which no longer has the removed name, and the ids
        // count from 1 again.
        fillList();
    }
    else if (button == restartButton.get())
    {
        // With no script thread nothing is stored or scheduled, and no message appears.
        if (QncRun::instance() == nullptr)
            return;
        // The fields are read now, because the page may be closed before the delayed call runs.
        storeShownVariable();
        // The script thread is asked a moment later; the console is not held meanwhile.
        juce::Timer::callAfterDelay(restartWaitMs, [] {
            // Fetched again instead of captured, since the thread may have ended during the wait.
            auto* thread = QncRun::instance();
            if (thread == nullptr)
                return;
            thread->restartScript();
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, {}, "Scripting Process Restarted Successfully", "Ok");
        });
    }
}

void ProgramOptionScript::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
}
