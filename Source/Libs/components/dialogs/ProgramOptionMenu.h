/*
 * Declares a page of number fields and the window that holds it, with matching get and set calls
 * at both levels. A call on the window goes to the page and from there to one text field, whose
 * text is the only copy of the number. A getter therefore sees unfinished typing at once, and the
 * tab control must still exist when the numbers are read.
 */
#pragma once
// The "Program Options" window: the general page (limits of multiway segments) and the script
// parameters page in a tab control.
#include "DialogKeys.h"
#include "DialogLook.h"

// Keeps no number besides the text: setMaxReplaySegments(8) puts "8" in the field, and once that
// is deleted getMaxReplaySegments() returns 0.
class ProgramOptionGeneral : public juce::Component, public juce::TextEditor::Listener
{
public:
    ProgramOptionGeneral();
    void paint(juce::Graphics& g) override;
    // The constructor gives the children fixed bounds, so a new size moves nothing.
    void resized() override {}

    int getMaxReplaySegments() const { return valueOf(replayEditor.get()); }
    int getMaxLiveSegmentsHi() const { return valueOf(liveHighEditor.get()); }
    int getMaxLiveSegmentsMed() const { return valueOf(liveMediumEditor.get()); }
    int getMaxLiveSegmentsLo() const { return valueOf(liveLowEditor.get()); }
    void setMaxReplaySegments(int v) { show(replayEditor.get(), v); }
    void setMaxLiveSegmentsHi(int v) { show(liveHighEditor.get(), v); }
    void setMaxLiveSegmentsMed(int v) { show(liveMediumEditor.get(), v); }
    void setMaxLiveSegmentsLo(int v) { show(liveLowEditor.get(), v); }

    // These members own the children; the component base class holds plain pointers to them.
    std::unique_ptr<juce::Label> replayLabel, liveHighLabel, liveMediumLabel, liveLowLabel;
    std::unique_ptr<juce::TextEditor> replayEditor, liveHighEditor, liveMediumEditor, liveLowEditor;

private:
    static int valueOf(const juce::TextEditor* e);
    static void show(juce::TextEditor* e, int v);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgramOptionGeneral)
};

class ProgramOptionMenu : public juce::Component
{
public:
    ProgramOptionMenu();
    ~ProgramOptionMenu() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Without a page the getters return 0 and the setters drop the value, so 0 may also mean that
    // there is no page.
    int getMaxReplaySegments() const { return general != nullptr ? general->getMaxReplaySegments() : 0; }
    int getMaxLiveSegmentsHi() const { return general != nullptr ? general->getMaxLiveSegmentsHi() : 0; }
    int getMaxLiveSegmentsMed() const { return general != nullptr ? general->getMaxLiveSegmentsMed() : 0; }
    int getMaxLiveSegmentsLo() const { return general != nullptr ? general->getMaxLiveSegmentsLo() : 0; }
    void setMaxReplaySegments(int v) { if (general != nullptr) general->setMaxReplaySegments(v); }
    void setMaxLiveSegmentsHi(int v) { if (general != nullptr) general->setMaxLiveSegmentsHi(v); }
    void setMaxLiveSegmentsMed(int v) { if (general != nullptr) general->setMaxLiveSegmentsMed(v); }
    void setMaxLiveSegmentsLo(int v) { if (general != nullptr) general->setMaxLiveSegmentsLo(v); }

    juce::TabbedComponent* getTabs() { return tabs.get(); }

private:
    ProgramOptionGeneral* general = nullptr;   // owned by the tab control
    // Resetting this deletes the page behind general, so the two have to be cleared together.
    std::unique_ptr<juce::TabbedComponent> tabs;

    // The callback ends the modal state with result 1. It captures this, which holds because the
    // handler is a member and goes with the window.
    DialogKeys keys { *this, [this] { dialoglook::endModal(*this, 1); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgramOptionMenu)
};
