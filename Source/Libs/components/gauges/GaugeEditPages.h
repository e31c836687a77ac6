#pragma once
// The gauges' own settings pages. Each is a group box captioned with the gauge kind and one row
// per setting (a label and a field): a combo box for a variable (or file) name, a text editor
// for a number. A page reads the gauge's properties when the dialog opens and writes them back,
// row by row from the top, only on "Ok"; it never listens to its own fields.
//
// Fields: a combo writes the text it shows (picked, typed or loaded); a number field the number
// its text begins with, in single precision (text that is no number gives 0); the "Graph Update:"
// field the integer its text begins with. Nothing is checked against a range: the gauge decides
// what a range it cannot use means when it applies it.
#include "CustomGaugeEditComponent.h"

#include <vector>

class GaugeComponent;

class GaugeRowsEditComponent : public CustomGaugeEditComponent
{
public:
    enum class Field
    {
        variable,   // editable combo of the window's variable names
        file,       // editable combo of file names (listFiles)
        number,     // floating-point text field
        integer     // integer text field
    };
    struct RowSpec
    {
        const char* label;
        Field field;
        const char* property;
    };

    static constexpr int pageWidth = 380;

    GaugeRowsEditComponent(const juce::String& caption, std::vector<RowSpec> rows, int height, int rowPitch = 32);
    ~GaugeRowsEditComponent() override;

    void fillVariableList(GaugeEditComponent& dialog) override;
    void loadFromGauge(GaugeEditComponent& dialog) override;
    void applyToGauge(GaugeEditComponent& dialog) override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    int countRows() const { return (int) rows.size(); }
    juce::Label& getLabel(int row) { return *rows[(size_t) row].label; }
    // The combo of a name row, or null for a number row.
    juce::ComboBox* getCombo(int row) { return rows[(size_t) row].combo.get(); }
    // The text editor of a number row, or null for a name row.
    juce::TextEditor* getEditor(int row) { return rows[(size_t) row].editor.get(); }
    juce::GroupComponent& getGroup() { return *group; }

protected:
    // The files a file row lists (sorted and given ids here); none by default.
    virtual juce::Array<juce::File> listFiles() { return {}; }
    // The log line for each file found and for each name added.
    virtual const char* fileFoundLine() const { return "Files found :  <%s>"; }
    void fillFileList();
    void showRow(GaugeComponent& frame, int row);

    struct Row
    {
        RowSpec spec;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextEditor> editor;
    };
    std::unique_ptr<juce::GroupComponent> group;
    std::vector<Row> rows;
    int pitch;
};

// One variable combo, "VarName".
class GaugeDebugEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeDebugEditComponent();
};
class GaugeVarBoxEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeVarBoxEditComponent();
};

// A variable combo and two numbers, "minVal" and "maxVal", under the kind's own labels.
class GaugeRotaryEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeRotaryEditComponent();
};
class GaugeSliderEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeSliderEditComponent();
};
class GaugeSteerEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeSteerEditComponent();
};
class GaugeTtEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeTtEditComponent();
};
class GaugeTftEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeTftEditComponent();
};
// "Decrement value:" is the step the down button subtracts, "Increment value:" the step the
// up button adds.
class GaugeIDSliderEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeIDSliderEditComponent();
};
// The bit mask of the LEDs, written in decimal.
class GaugeLedEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeLedEditComponent();
};
class GaugeGraphEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeGraphEditComponent();
};
// Two variable combos (X and Y) filled with one list.
class GaugeXYPlotEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeXYPlotEditComponent();
};

// The script gauge: one of the scripts of the scripts folder, "VarName" without ".c".
class GaugeScriptEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeScriptEditComponent();
    static juce::File scriptsFolder();

protected:
    juce::Array<juce::File> listFiles() override;
    const char* fileFoundLine() const override { return "C files found :  <%s>"; }
};

// The GPS gauge: a track map (".map" file of the user folder, "VarName" without the extension)
// and the latitude and longitude variables ("VarName2", "VarName3"). Its rows touch.
class GaugeGpsEditComponent : public GaugeRowsEditComponent
{
public:
    GaugeGpsEditComponent();
    void loadFromGauge(GaugeEditComponent& dialog) override;
    static juce::File mapsFolder();

protected:
    juce::Array<juce::File> listFiles() override;
    const char* fileFoundLine() const override { return "Map files found :  <%s>"; }
};
