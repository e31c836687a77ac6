// The vest gauge in a frame (no frame mode builds it: the tests' creator does, for a mode the
// console leaves free): the common gauge interface without a page of its own, its layout keys,
// and the tactors its variable's bit mask lights, sampled on its timer.
#include "GaugeFactory.h"
#include "GaugeKindsTestSupport.h"
#include "GaugeVestComponent.h"

#include <limits>

using namespace gaugetest;

namespace
{
constexpr int vestMode = 5;

struct GaugeVest : GaugeKindsTest
{
    void SetUp() override
    {
        GaugeKindsTest::SetUp();
        if (IsSkipped())
            return;
        gaugefactory::setTestCreator([](int mode, GaugeComponent& f) -> std::unique_ptr<CustomGaugeComponents> {
            if (mode == vestMode)
                return std::make_unique<GaugeVestComponent>(f);
            return nullptr;
        });
    }
    void TearDown() override
    {
        gaugefactory::setTestCreator(nullptr);
        GaugeKindsTest::TearDown();
    }
    static juce::StringArray keysOf(const juce::var& entry)
    {
        juce::StringArray keys;
        for (const auto& p : entry.getDynamicObject()->getProperties())
            keys.add(p.name.toString());
        return keys;
    }
};
} // namespace

TEST_F(GaugeVest, TheVestKeepsTheGaugeInterfaceWithoutAPageOfItsOwn)
{
    auto& f = make(drop(vestMode));
    auto& vest = kindOf<GaugeVestComponent>(f);
    EXPECT_EQ(f.getEditorComponent(), nullptr) << "only the common page in its dialog";
    EXPECT_EQ(f.getBounds().getWidth(), 750);
    EXPECT_EQ(f.getBounds().getHeight(), 410);
    for (auto [given, expected] : { std::pair { juce::Rectangle<int>(4, 5, 300, 0), juce::Rectangle<int>(4, 5, 750, 410) },
                                    { juce::Rectangle<int>(4, 5, 0, 200), juce::Rectangle<int>(4, 5, 750, 410) },
                                    { juce::Rectangle<int>(4, 5, 300, 200), juce::Rectangle<int>(4, 5, 300, 200) } })
        EXPECT_EQ(vest.getDefaultBounds(given), expected);

    // Its properties: the common ones and its sampling rate; any other name is an empty text.
    EXPECT_EQ(f.getGaugeProperty("WindowName"), juce::var("Global"));
    EXPECT_EQ(f.getGaugeProperty("VarName"), juce::var("New"));
    EXPECT_EQ(f.getGaugeProperty("refreshTimer"), juce::var(10));
    EXPECT_TRUE(vest.isSampling());
    EXPECT_EQ(vest.getSamplePeriodMs(), 100);
    for (const char* unknown : { "minVal", "VarName2", "" })
    {
        EXPECT_TRUE(f.getGaugeProperty(unknown).isString()) << unknown;
        EXPECT_EQ(f.getGaugeProperty(unknown), juce::var(juce::String())) << unknown;
    }
    f.setGaugeProperty("refreshTimer", "25");
    f.setGaugeProperty("VarName", "Tactors");
    f.setGaugeProperty("Opaqueness", 0.5);
    f.setGaugeProperty("minVal", 3.0);
    f.settingsChanged();
    EXPECT_EQ(vest.getSamplePeriodMs(), 40);

    // The layout keys, and the same entry back from a restore; messages change nothing.
    const auto saved = f.saveLayout();
    EXPECT_EQ(keysOf(saved).joinIntoString(","), "id,type,currentMode,x,y,width,height,window,tracking,varName,refreshTimer,Opaqueness");
    EXPECT_EQ(saved["varName"], juce::var("Tactors"));
    EXPECT_EQ(saved["refreshTimer"], juce::var(25));
    EXPECT_EQ(saved["Opaqueness"], juce::var(0.5));
    for (const char* text : { "not json", R"({"type": "MapComponent", "action": "start"})", "" })
        f.getGauge()->handleMessage(text);
    EXPECT_EQ(juce::JSON::toString(f.saveLayout()), juce::JSON::toString(saved));
    auto& again = make(juce::JSON::toString(saved));
    EXPECT_EQ(juce::JSON::toString(again.saveLayout()), juce::JSON::toString(saved));

    // "Settings" opens the common dialog; its close applies the settings again.
    f.getGauge()->openSettingsDialog();
    auto* window = openDialog();
    ASSERT_NE(window, nullptr);
    auto* dialog = dynamic_cast<GaugeEditComponent*>(window->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getPage(), nullptr);
    f.setGaugeProperty("refreshTimer", 0);
    ASSERT_TRUE(closeDialog(window));
    EXPECT_FALSE(vest.isSampling());
}

TEST_F(GaugeVest, TheTactorsShowTheBitMaskTheVariableHolds)
{
    auto& f = make(layout(vestMode, 750, 410, R"("varName": "Vest", "refreshTimer": 20)"));
    auto& vest = kindOf<GaugeVestComponent>(f);
    EXPECT_EQ(vest.getSamplePeriodMs(), 50);

    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        juce::var value;
        juce::uint32 mask;
    } cases[] = {
        { 5, 0x5u },
        { -1, 0xffffffffu },                       // every tactor of both panels
        { "65536 on the back", 0x10000u },         // a text that starts with a number
        { (juce::int64) 0x100000003, 0x3u },       // the low 32 bits
        { "abc", 0u },
        { 0x8000, 0x8000u },
        { inf, 0u },
        { 6.9, 0x6u },
        { 1.0e300, 0u },
    };
    for (const auto& c : cases)
    {
        variable("Vest") = c.value;
        ASSERT_TRUE(pumpUntil([&] { return vest.getShownMask() == c.mask; }, 5000)) << c.value.toString() << " shows " << vest.getShownMask();
        for (int i = 0; i < GaugeVestComponent::numTactors; ++i)
            EXPECT_EQ(vest.tactor(i).on, (c.mask >> i & 1u) != 0) << c.value.toString() << ", tactor " << i;
    }

    // The picture: front tactors 0 and 2 lit, 1 and the back's first not; then the back's first.
    auto pixelOfTactor = [&](int i) { return pixelOf(f, vest.getDrawing(), vest.tactor(i).area.getCentre()); };
    variable("Vest") = 5;
    ASSERT_TRUE(pumpUntil([&] { return vest.getShownMask() == 5u; }, 5000));
    EXPECT_EQ(pixelOfTactor(0), juce::Colour(GaugeVestComponent::litColour));
    EXPECT_EQ(pixelOfTactor(2), juce::Colour(GaugeVestComponent::litColour));
    EXPECT_EQ(pixelOfTactor(1), juce::Colour(GaugeVestComponent::unlitColour));
    EXPECT_EQ(pixelOfTactor(16), juce::Colour(GaugeVestComponent::unlitColour));
    EXPECT_LT(vest.tactor(15).area.getRight(), vest.tactor(16).area.getX()) << "the back on the right";
    variable("Vest") = 0x10000;
    ASSERT_TRUE(pumpUntil([&] { return vest.getShownMask() == 0x10000u; }, 5000));
    EXPECT_EQ(pixelOfTactor(16), juce::Colour(GaugeVestComponent::litColour));
    EXPECT_EQ(pixelOfTactor(0), juce::Colour(GaugeVestComponent::unlitColour));

    // Without a rate it samples once, when its settings are applied.
    edit(f, { { "refreshTimer", 0 } });
    EXPECT_FALSE(vest.isSampling());
    variable("Vest") = 1;
    testsupport::pump(150);
    EXPECT_EQ(vest.getShownMask(), 0x10000u);
    edit(f, { { "Opaqueness", 1.0 } });
    EXPECT_EQ(vest.getShownMask(), 1u);

    // Another variable of the store, bound by the dialog's name.
    variable("Other") = 0x30000;
    edit(f, { { "VarName", "Other" }, { "refreshTimer", 5 } });
    EXPECT_EQ(vest.getShownMask(), 0x30000u);
    EXPECT_EQ(vest.getSamplePeriodMs(), 200);
    remove(f);
}
