/*
 * Builds the gauges' settings pages from small tables of rows, each tying a label and an input
 * field to a gauge property by name. Loading first fills the drop-down lists and then shows the
 * gauge's current values, while applying reads the fields back and writes the properties through
 * the frame. Both ask the dialog for the frame on each call, so a page keeps no pointer to it.
 * Most concrete pages supply only a caption, rows and a height; the script and GPS pages also list
 * files from disk, and the GPS page loads in its own order.
 */
#include "GaugeEditPages.h"
#include "FileRead.h"
#include "GaugeComponent.h"
#include "GaugeEditComponent.h"
#include "GaugeFormat.h"
#include "Logging.h"
#include "UserFolders.h"

// The specs are copied, but their label and property members are plain pointers. The property name
// is read again on every load and apply, so it must outlive the page, as string literals do.
GaugeRowsEditComponent::GaugeRowsEditComponent(const juce::String& caption, std::vector<RowSpec> specs, int height, int rowPitch)
    : pitch(rowPitch)
{
    group = std::make_unique<juce::GroupComponent>("new group", caption);
    addAndMakeVisible(*group);
    for (const auto& spec : specs)
    {
        Row row;
        row.spec = spec;
        row.label = std::make_unique<juce::Label>("new label", spec.label);
        row.label->setFont(juce::Font(15.0f, juce::Font::plain));
        row.label->setJustificationType(juce::Justification::centredRight);
        row.label->setEditable(false, false, false);
        addAndMakeVisible(*row.label);
        // A row gets either a combo or an editor, never both. The other pointer stays null, and
        // layout, loading and applying rely on that to pick the field.
        if (spec.field == Field::variable || spec.field == Field::file)
        {
            row.combo = std::make_unique<juce::ComboBox>("new combo box");
            row.combo->setEditableText(true);
            row.combo->setJustificationType(juce::Justification::centredLeft);
            row.combo->setTextWhenNothingSelected(spec.field == Field::file ? "Select File" : "Select Sys Var");
            row.combo->setTextWhenNoChoicesAvailable({});
            addAndMakeVisible(*row.combo);
        }
        else
        {
            row.editor = std::make_unique<juce::TextEditor>("new text editor");
            row.editor->setMultiLine(false);
            row.editor->setReturnKeyStartsNewLine(false);
            row.editor->setReadOnly(false);
            row.editor->setScrollbarsShown(true);
            row.editor->setCaretVisible(true);
            row.editor->setPopupMenuEnabled(true);
            addAndMakeVisible(*row.editor);
        }
        rows.push_back(std::move(row));
    }
    // Must come last: setting the size runs resized(), which dereferences the group and places the
    // rows that exist by then.
    setSize(pageWidth, height);
}

GaugeRowsEditComponent::~GaugeRowsEditComponent() = default;

void GaugeRowsEditComponent::resized()
{
    group->setBounds(getLocalBounds());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The group fills the page, so its y is 0. At the default pitch of 32 the third row starts
        // at 24 + 32 * 2 = 88 and ends at 112; a page with more rows needs a matching height.
        const int y = group->getY() + 24 + pitch * (int) i;
        rows[i].label->setBounds(16, y, 144, 24);
        juce::Component* field = rows[i].combo != nullptr ? (juce::Component*) rows[i].combo.get() : rows[i].editor.get();
        field->setBounds(rows[i].label->getRight(), y, 184, 24);
    }
}

void GaugeRowsEditComponent::fillVariableList(GaugeEditComponent& dialog)
{
    std::vector<juce::ComboBox*> combos;
    for (auto& row : rows)
        if (row.spec.field == Field::variable)
            combos.push_back(row.combo.get());
    if (combos.empty())
        return;
    // Cleared before the frame is checked, so a dialog without a frame leaves empty lists rather
    // than names from an earlier fill.
    for (auto* combo : combos)
        combo->clear(juce::dontSendNotification);
    auto* frame = dialog.getGaugeFrame();
    if (frame == nullptr)
        return;
    // The scope is the gauge's stored "WindowName", so the names offered follow that property and
    // not any text on this page. Empty names are removed because a combo box item must have text.
    auto names = frame->getScopeVariableNames(frame->getGaugeProperty("WindowName").toString());
    names.removeEmptyStrings();
    gaugeformat::sortVariableNames(names);
    for (auto* combo : combos)
        for (int i = 0; i < names.size(); ++i)
            combo->addItem(names[i], i + 1);
}

// Runs for every page; without a listFiles override the list is empty and nothing is logged.
void GaugeRowsEditComponent::fillFileList()
{
    juce::StringArray names;
    for (const auto& file : listFiles())
    {
        const auto name = gaugeformat::listedFileName(file.getFullPathName());
        // The returned text is used as a format string with one argument, so an override of
        // fileFoundLine must contain exactly one %s.
        logPrintf(fileFoundLine(), name.toRawUTF8());
        names.add(name);
    }
    gaugeformat::sortFileNames(names);
    for (auto& row : rows)
    {
        if (row.spec.field != Field::file)
            continue;
        row.combo->clear(juce::dontSendNotification);
        for (int i = 0; i < names.size(); ++i)
        {
            if (names[i].isEmpty())
                continue;
            // Item ids start at 1 because a combo box reserves 0 for no selection. They follow the
            // sorted position, so a skipped empty name leaves a gap: with "" and "oval" in the
            // list, "oval" gets id 2.
            row.combo->addItem(names[i], i + 1);
            logPrintf("Name added : <%s>", names[i].toRawUTF8());
        }
    }
}

// Shows the stored value without notifying listeners. A name missing from the list is still
// displayed, since the combo is editable, and a frame without a gauge gives an empty field.
void GaugeRowsEditComponent::showRow(GaugeComponent& frame, int index)
{
    auto& row = rows[(size_t) index];
    const auto text = frame.getGaugeProperty(row.spec.property).toString();
    if (row.combo != nullptr)
        row.combo->setText(text, juce::dontSendNotification);
    else
        row.editor->setText(text, false);
}

void GaugeRowsEditComponent::loadFromGauge(GaugeEditComponent& dialog)
{
    // Lists are filled before values are shown, so that setText can select the item whose text
    // matches the stored name.
    fillFileList();
    fillVariableList(dialog);
    if (auto* frame = dialog.getGaugeFrame())
        for (int i = 0; i < countRows(); ++i)
            showRow(*frame, i);
}

// Only stores the properties; the frame's settingsChanged, which makes the gauge apply them, is
// not called here.
void GaugeRowsEditComponent::applyToGauge(GaugeEditComponent& dialog)
{
    auto* frame = dialog.getGaugeFrame();
    if (frame == nullptr)
        return;
    for (auto& row : rows)
    {
        switch (row.spec.field)
        {
            case Field::variable:
            case Field::file:
                frame->setGaugeProperty(row.spec.property, row.combo->getText());
                break;
            case Field::number:
                // The value passes through single precision before it is widened, so "0.1" is
                // stored as about 0.1000000015.
                frame->setGaugeProperty(row.spec.property, (double) gaugeformat::leadingFloat(row.editor->getText()));
                break;
            case Field::integer:
                frame->setGaugeProperty(row.spec.property, gaugeformat::leadingInteger(row.editor->getText()));
                break;
        }
    }
}

//==============================================================================
namespace
{
using F = GaugeRowsEditComponent::Field;
using Rows = std::vector<GaugeRowsEditComponent::RowSpec>;

// Pages built from this share the "minVal" and "maxVal" keys even where the labels give them
// another meaning, so renaming a key here affects all of those pages.
Rows nameAndRange(const char* minLabel, const char* maxLabel)
{
    return { { "Name:", F::variable, "VarName" }, { minLabel, F::number, "minVal" }, { maxLabel, F::number, "maxVal" } };
}
}

GaugeDebugEditComponent::GaugeDebugEditComponent() : GaugeRowsEditComponent("Debug", { { "Name:", F::variable, "VarName" } }, 150) {}

GaugeVarBoxEditComponent::GaugeVarBoxEditComponent()
    : GaugeRowsEditComponent("Variable Display", { { "Name:", F::variable, "VarName" } }, 150)
{
}

GaugeRotaryEditComponent::GaugeRotaryEditComponent()
    : GaugeRowsEditComponent("Rotary", nameAndRange("Minimum value:", "Maximum value:"), 150)
{
}

GaugeSliderEditComponent::GaugeSliderEditComponent()
    : GaugeRowsEditComponent("Horizontal/Vertical Bar", nameAndRange("Minimum value:", "Maximum value:"), 150)
{
}

GaugeSteerEditComponent::GaugeSteerEditComponent()
    : GaugeRowsEditComponent("Steering Wheel", nameAndRange("Starting Degree:", "Ending Degree:"), 150)
{
}

GaugeTtEditComponent::GaugeTtEditComponent()
    : GaugeRowsEditComponent("Actuator", nameAndRange("Current value:", "Number of Rings:"), 150)
{
}

GaugeTftEditComponent::GaugeTftEditComponent()
    : GaugeRowsEditComponent("Actuator", nameAndRange("Current value:", "Number of Rings:"), 150)
{
}

// The two numbers are independent steps here, not the ends of a range, and the page does not
// compare them.
GaugeIDSliderEditComponent::GaugeIDSliderEditComponent()
    : GaugeRowsEditComponent("Inc / Dec Value", nameAndRange("Decrement value:", "Increment value:"), 150)
{
}

// The mask travels in "minVal", so 5 (binary 101) stands for bits 0 and 2. With no "maxVal" row,
// applying leaves that property untouched.
GaugeLedEditComponent::GaugeLedEditComponent()
    : GaugeRowsEditComponent("Led", { { "Name:", F::variable, "VarName" }, { "BitMask:", F::number, "minVal" } }, 150)
{
}

// The fourth row starts at 24 + 32 * 3 = 120 and ends at 144, inside the height of 160.
GaugeGraphEditComponent::GaugeGraphEditComponent()
    : GaugeRowsEditComponent("Graph",
                             { { "Name:", F::variable, "VarName" },
                               { "Minimum value:", F::number, "minVal" },
                               { "Maximum value:", F::number, "maxVal" },
                               { "Graph Update:", F::integer, "refreshTimer" } },
                             160)
{
}

// Each axis has its own range keys, separate from the "minVal" and "maxVal" of the other pages.
// The seventh row ends at 24 + 32 * 6 + 24 = 240, inside the height of 260.
GaugeXYPlotEditComponent::GaugeXYPlotEditComponent()
    : GaugeRowsEditComponent("XY Plot",
                             { { "Name X axis:", F::variable, "VarName" },
                               { "Name Y axis:", F::variable, "VarName2" },
                               { "Minimum value X:", F::number, "minValX" },
                               { "Maximum value X:", F::number, "maxValX" },
                               { "Minimum value Y:", F::number, "minValY" },
                               { "Maximum value Y:", F::number, "maxValY" },
                               { "Graph Update:", F::integer, "refreshTimer" } },
                             260)
{
}

//==============================================================================
namespace
{
// Regular files of the folder itself (no sub-folders, no folders, no pipes or devices) whose
// names end in the extension, letter case significant: the gauges open "<name>" + extension,
// which must be the file listed.
juce::Array<juce::File> filesIn(const juce::File& folder, const juce::String& extension)
{
    // A folder that does not exist simply gives an empty list.
    if (! folder.isDirectory())
        return {};
    juce::Array<juce::File> found;
    // Where the platform ignores letter case in file names, the wildcard "*.c" also matches
    // "OVAL.C"; the endsWith test then drops it.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*" + extension, juce::File::FollowSymlinks::noCycles))
        if (file.getFileName().endsWith(extension) && isRegularFile(file))
            found.add(file);
    return found;
}
}

GaugeScriptEditComponent::GaugeScriptEditComponent()
    : GaugeRowsEditComponent("Script Editor", { { "Name:", F::file, "VarName" } }, 150)
{
}

juce::File GaugeScriptEditComponent::scriptsFolder()
{
    return getUserFolder().getChildFile("scripts");
}

juce::Array<juce::File> GaugeScriptEditComponent::listFiles()
{
    return filesIn(scriptsFolder(), ".c");
}

// The loop below uses each row's combo without a null check, so every row of this page must be a
// file or variable row. The pitch of 24 equals the row height.
GaugeGpsEditComponent::GaugeGpsEditComponent()
    : GaugeRowsEditComponent("Track Map",
                             { { "Location:", F::file, "VarName" },
                               { "Lat Channel:", F::variable, "VarName2" },
                               { "Long Channel:", F::variable, "VarName3" } },
                             150, 24)
{
    // The variable rows show "Select File" too.
    for (auto& row : rows)
        row.combo->setTextWhenNothingSelected("Select File");
}

juce::File GaugeGpsEditComponent::mapsFolder()
{
    return getUserFolder();
}

juce::Array<juce::File> GaugeGpsEditComponent::listFiles()
{
    return filesIn(mapsFolder(), ".map");
}

// The row numbers are fixed to the constructor's order: 0 is the map, 1 the latitude and 2 the
// longitude. Each row is shown only after its own list is filled, and reordering the rows means
// changing these indexes.
void GaugeGpsEditComponent::loadFromGauge(GaugeEditComponent& dialog)
{
    fillFileList();
    auto* frame = dialog.getGaugeFrame();
    if (frame != nullptr)
        showRow(*frame, 0);
    fillVariableList(dialog);
    if (frame != nullptr)
    {
        showRow(*frame, 1);
        showRow(*frame, 2);
    }
}
