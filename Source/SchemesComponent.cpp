/*
 * Builds three colour schemes and copies the current one into the framework's default look and
 * feel. A static table links each colour identifier to a position in a scheme's 31 colours, so all
 * schemes must keep the same order of colours. createSchemes has to run before a selection, since
 * the selecting methods pick from the list it fills. The index of the current scheme and the
 * global dark flag are changed together.
 */
#include "SchemesComponent.h"
#include "Logging.h"

int schemeIsDark = 0;

SchemeComponent::SchemeComponent(const juce::String& i, const juce::String& n, int d, const std::array<juce::uint32, 31>& c)
    : id(i), name(n), dark(d)
{
    // The numbers are read as ARGB, so 0xFF000000 is opaque black and 0x00000000 is fully
    // transparent.
    for (size_t k = 0; k < c.size(); ++k)
        colours[k] = juce::Colour(c[k]);
}

const std::vector<SchemesComponent::Assignment>& SchemesComponent::assignments()
{
    // Built once, on the first call. The second number indexes a scheme's colours and must stay
    // within 0 to 30; one position may serve many identifiers.
    static const std::vector<Assignment> table {
        { 0x1000204, 0 },  { 0x1005700, 5 },  { 0x1005701, 0 },  { 0x1005702, 7 },  { 0x1000280, 7 },  { 0x1000281, 0 },
        { 0x1000282, 7 },  { 0x1000200, 4 },  { 0x1000201, 0 },  { 0x1000202, 8 },  { 0x1000203, 0 },  { 0x1000205, 2 },
        { 0x1000206, 8 },  { 0x1002800, 9 },  { 0x1002810, 2 },  { 0x1002820, 10 }, { 0x1002830, 8 },  { 0x1000a00, 0 },
        { 0x1000b00, 4 },  { 0x1000c00, 2 },  { 0x1000d00, 5 },  { 0x1000e00, 0 },  { 0x1005800, 5 },  { 0x1005801, 2 },
        { 0x1005812, 20 }, { 0x1005813, 20 }, { 0x1005814, 20 }, { 0x1005815, 20 }, { 0x1005816, 11 }, { 0x1000600, 0 },
        { 0x1000601, 0 },  { 0x1000700, 4 },  { 0x1000800, 1 },  { 0x1000900, 8 },  { 0x1000100, 12 }, { 0x1000101, 13 },
        { 0x1000102, 20 }, { 0x1000103, 20 }, { 0x1004011, 12 }, { 0x1004012, 13 }, { 0x1005400, 2 },  { 0x1005410, 3 },
        { 0x100AD01, 0 },  { 0x1000150, 25 }, { 0x1000151, 26 }, { 0x1000170, 16 }, { 0x1000171, 17 }, { 0x1000172, 18 },
        { 0x1000180, 27 }, { 0x1000181, 28 }, { 0x1000182, 30 }, { 0x1000183, 29 }, { 0x1000190, 19 }, { 0x1000191, 20 },
        { 0x1000220, 21 }, { 0x1000221, 22 }, { 0x1000500, 4 },  { 0x1000501, 4 },  { 0x1000502, 8 },  { 0x1000503, 8 },
        { 0x1000504, 1 },  { 0x1000540, 8 },  { 0x1000541, 0 },  { 0x1001200, 5 },  { 0x1001400, 0 },  { 0x1001500, 4 },
        { 0x1001600, 4 },  { 0x1001700, 2 },  { 0x1008300, 4 },  { 0x1008301, 18 }, { 0x100E401, 4 },  { 0x100E402, 0 },
        { 0x100E403, 2 },  { 0x1006501, 0 },  { 0x1000400, 2 },
    };
    return table;
}

SchemesComponent::SchemesComponent() = default;

SchemesComponent::~SchemesComponent()
{
    // Goes from the end so that no removal shifts the remaining entries; the owned array deletes
    // each scheme as it is removed.
    for (int i = schemes.size(); --i >= 0;)
        schemes.remove(i);
    logPrintf("~SchemesComponent");
}

void SchemesComponent::createSchemes()
{
    // The order of adding fixes the indices: 0 is Default, 1 is Light and 2 is Dark. Another call
    // would append three more instead of replacing these.
    schemes.add(new SchemeComponent("brackmoore-default", "Default", 0, {
        0xFF000000, 0xFF000000, 0xFF555555, 0xFF555555, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0xFFD3D3D3, 0xFFE6D8AD, 0xFFD3D3D3,
        0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFE6D8AD, 0xFFFFFFFF, 0xFFE6D8AD, 0xFF808080, 0xFFD3D3D3, 0xFF000000, 0xFFFFFFFF,
        0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0x00000000, 0xFF555555, 0xFFF5F5F5, 0xFFD3D3D3, 0xFFFFFFFF, 0xFF000000,
        0xFF808080 }));
    schemes.add(new SchemeComponent("brackmoore-light", "Light", 0, {
        0xFF101010, 0xFF000000, 0xFFEAE8E5, 0xFF101010, 0xFFF4F3F3, 0xFFFFFFFF, 0xFF101010, 0xFFFFFFFF, 0xFFE78839, 0xFFF4F3F3,
        0xFF101010, 0xFFF4F3F3, 0xFFF4F3F3, 0xFFE78839, 0xFFF4F3F3, 0xFFE78839, 0xFFF4F3F3, 0xFFFFFFFF, 0xFF101010, 0xFFF4F3F3,
        0xFF101010, 0xFFF4F3F3, 0xFF101010, 0xFFF4F3F3, 0x00000000, 0xFFF4F3F3, 0xFF101010, 0xFFF4F3F3, 0xFFF5F5F5, 0xFF101010,
        0xFF808080 }));
    schemes.add(new SchemeComponent("brackmoore-dark", "Dark", 1, {
        0xFFFFFFFF, 0xFF000000, 0xFF4E4B4B, 0xFFFFFFFF, 0xFF252222, 0xFF363232, 0xFFFFFFFF, 0xFF363232, 0xFFE78839, 0xFF252222,
        0xFFFFFFFF, 0xFF363232, 0xFF252222, 0xFFE78839, 0xFF252222, 0xFFE78839, 0xFF252222, 0xFF363232, 0xFFFFFFFF, 0xFF363232,
        0xFFFFFFFF, 0xFF252222, 0xFFFFFFFF, 0xFF252222, 0x00000000, 0xFF252222, 0xFFFFFFFF, 0xFF252222, 0xFFF5F5F5, 0xFFFFFFFF,
        0xFF808080 }));
    current = 0;
    schemeIsDark = schemes[0]->dark;
    applyCurrentScheme();
}

void SchemesComponent::selectScheme(int index)
{
    current = index;
    applyCurrentScheme();
    schemeIsDark = schemes[current]->dark;
}

void SchemesComponent::selectSchemeById(const juce::String& id)
{
    for (int i = 0; i < schemes.size(); ++i)
        if (schemes[i]->id == id)
        {
            // An unknown id never gets here, so the current scheme and the dark flag stay and the
            // same colours are applied again.
            current = i;
            schemeIsDark = schemes[i]->dark;
        }
    applyCurrentScheme();
}

void SchemesComponent::applyCurrentScheme()
{
    // The owned array answers null for an index outside it, so applying before any scheme exists
    // changes nothing.
    auto* scheme = schemes[current];
    if (scheme == nullptr)
        return;
    auto& defaults = juce::LookAndFeel::getDefaultLookAndFeel();
    // For example, 0x1000200 takes position 4, which is 0xFFF4F3F3 in Light and 0xFF252222 in
    // Dark. Setting a colour here does not repaint anything by itself.
    for (const auto& a : assignments())
        defaults.setColour(a.colourId, scheme->colours[(size_t) a.colourIndex]);
    // The tab bar draws with its own look and feel, which the defaults do not reach, so its five
    // colours are set again. The positions 20 and 11 must match the table; in Dark they give
    // 0xFFFFFFFF and 0xFF363232.
    for (int colourId : { 0x1005812, 0x1005813, 0x1005814, 0x1005815 })
        ownLookAndFeel.setColour(colourId, scheme->colours[20]);
    ownLookAndFeel.setColour(0x1005816, scheme->colours[11]);
}

juce::String SchemesComponent::getSchemeName(int index) const
{
    // An index outside the list gives an empty string, here and in getSchemeId.
    auto* s = schemes[index];
    return s != nullptr ? s->name : juce::String();
}

juce::String SchemesComponent::getSchemeId(int index) const
{
    auto* s = schemes[index];
    return s != nullptr ? s->id : juce::String();
}

juce::String SchemesComponent::getCurrentSchemeId() const
{
    return getSchemeId(current);
}
