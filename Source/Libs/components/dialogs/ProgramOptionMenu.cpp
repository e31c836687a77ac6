/*
 * Builds a two-tab options window and the page of four small number fields on its first tab. The
 * page turns the text of a field into an int and back, while the window reaches the page through a
 * raw pointer, because the tab control owns both pages. Nothing here loads or saves the four
 * numbers; they come and go through the accessors declared in the header.
 */
#include "ProgramOptionMenu.h"
#include "Logging.h"
#include "ProgramOptionScript.h"

ProgramOptionGeneral::ProgramOptionGeneral()
{
    // Registers the label as a child by raw pointer and hands its ownership back, so the result
    // has to be kept in a member.
    auto label = [this](const char* text, int y) {
        auto l = std::make_unique<juce::Label>("new label", text);
        l->setFont(juce::Font(15.0f, juce::Font::plain));
        l->setJustificationType(juce::Justification::topRight);
        l->setEditable(false, false, false);
        l->setBounds(24, y, 164, 24);
        addAndMakeVisible(l.get());
        return l;
    };
    replayLabel = label("Max Replay Segments:\n", 10);
    liveHighLabel = label("Max Live Segments Hi:", 44);
    liveMediumLabel = label("Max Live Segments Med:", 74);
    liveLowLabel = label("Max Live Segments Lo:", 104);
    auto editor = [this](const juce::Label& l, int y) {
        auto e = dialoglook::makeEditor(l.getText());
        // The filter covers typed and pasted text: two digits and no sign, so 0 to 99 can be
        // entered. Text set from code, as in show(), does not pass through it.
        e->setInputRestrictions(2, "0123456789");
        e->setBounds(188, y, 60, 24);
        addAndMakeVisible(e.get());
        return e;
    };
    replayEditor = editor(*replayLabel, 10);
    liveHighEditor = editor(*liveHighLabel, 40);
    liveMediumEditor = editor(*liveMediumLabel, 70);
    liveLowEditor = editor(*liveLowLabel, 100);
}

int ProgramOptionGeneral::valueOf(const juce::TextEditor* e)
{
    // A blank field reads as 0 and can't be told from a typed 0.
    return e != nullptr && e->getText().isNotEmpty() ? dialoglook::leadingInteger(e->getText()) : 0;
}

void ProgramOptionGeneral::show(juce::TextEditor* e, int v)
{
    // The false keeps the editor from sending a text-change message for a value set by code.
    if (e != nullptr)
        e->setText(juce::String(v), false);
}

void ProgramOptionGeneral::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
}

ProgramOptionMenu::ProgramOptionMenu()
{
    logPrintf("ProgramOptionMenu()");
    tabs = std::make_unique<juce::TabbedComponent>(juce::TabbedButtonBar::TabsAtTop);
    addAndMakeVisible(tabs.get());
    tabs->setTabBarDepth(30);
    const auto& lf = getLookAndFeel();
    // The dialog colour is looked up only when the look and feel defines it, because findColour()
    // asserts on an id without a colour.
    const auto tabColour = lf.isColourSpecified(dialoglook::dialogBackgroundColourId) ? findColour(dialoglook::dialogBackgroundColourId)
                                                                                     : findColour(juce::ResizableWindow::backgroundColourId);
    general = new ProgramOptionGeneral();
    // The last argument hands the page to the tab control, which deletes it together with its tab.
    tabs->addTab("General Settings", tabColour, general, true);
    tabs->addTab("Script Parameters", tabColour, new ProgramOptionScript(), true);
    tabs->setCurrentTabIndex(0, true);
}

ProgramOptionMenu::~ProgramOptionMenu()
{
    logPrintf("~ProgramOptionMenu()");
    general = nullptr;
    // Destroys both pages; the script page stores its pending edit in its destructor, so closing
    // this window is what saves it.
    tabs = nullptr;
}

void ProgramOptionMenu::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::aliceblue);
}

void ProgramOptionMenu::resized()
{
    tabs->setBounds(getLocalBounds());
}
