#pragma once
// The console's colour schemes (Default, Light, Dark). Applying one writes its colours into the
// framework's default look and feel, under the framework's colour identifiers and the
// console's own, so every component that asks the look and feel for a colour follows it.
#include "JuceIncludes.h"
#include <array>

// Whether the scheme selected last is dark; the control plug-ins choose their button images by it.
extern int schemeIsDark;

// One scheme; a component only to share the framework's colour handling, never shown.
class SchemeComponent : public juce::Component
{
public:
    SchemeComponent(const juce::String& id, const juce::String& name, int dark, const std::array<juce::uint32, 31>& colours);

    juce::String id;
    juce::String name;
    int dark = 0;
    std::array<juce::Colour, 31> colours {};

    JUCE_LEAK_DETECTOR(SchemeComponent)
};

class SchemesComponent : public juce::Component
{
public:
    SchemesComponent();
    ~SchemesComponent() override;

    void createSchemes();
    void selectScheme(int index);
    // The last scheme with this id becomes current; the current scheme is applied either way.
    void selectSchemeById(const juce::String& id);
    void applyCurrentScheme();

    juce::String getSchemeName(int index) const;
    juce::String getSchemeId(int index) const;
    int getNumSchemes() const { return schemes.size(); }
    juce::String getCurrentSchemeId() const;
    // The manager's own look and feel, which the layout tab bar draws with.
    juce::LookAndFeel_V1& getLookAndFeel() { return ownLookAndFeel; }

    // Colour identifier and the scheme colour it takes, as applied.
    struct Assignment
    {
        int colourId;
        int colourIndex;
    };
    static const std::vector<Assignment>& assignments();

private:
    juce::OwnedArray<SchemeComponent> schemes;
    int current = 0;
    juce::LookAndFeel_V1 ownLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SchemesComponent)
};
