/*
 * Checks the view arithmetic of Fisheye: angles, zoom and steps over a round lens picture. Each
 * test sets up a view with init, mostly through makeView, may choose a mode, sets angles and then
 * applies steps given as a type and an amount. Results are compared with the formulas written out,
 * or with a snapshot taken before the step. The zoom exists in two scales, a raw one that is
 * limited and a user one that depends on the map width, so the expected numbers depend on which is
 * read.
 */
#include "Fisheye.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavro;

namespace
{
constexpr double pi = 3.14159265358979323846;

// A 1280x960 picture, lens centred and as wide as the picture is high, viewed in a 1024x768 map.
Fisheye makeView()
{
    Fisheye f;
    f.init(1280, 960, 0, 0, 1024, 768, 1.0f);
    return f;
}

struct Snapshot
{
    float pan, tilt, zoom;
    double viewX, viewY;
    bool limited;
    // Exact comparison on purpose: a refused step must leave every value as it was, not merely
    // close.
    bool operator==(const Snapshot&) const = default;
};
Snapshot snap(const Fisheye& f) { return { f.getPan(), f.getTilt(), f.getZoom(), f.getViewX(), f.getViewY(), f.isZoomLimited() }; }
}

TEST(FormatFisheye, InitReadBack)
{
    const Fisheye f = makeView();
    EXPECT_DOUBLE_EQ(f.getCentreX(), 640.0);
    EXPECT_DOUBLE_EQ(f.getCentreY(), 480.0);
    EXPECT_DOUBLE_EQ(f.getRadius(), 480.0);
    EXPECT_NEAR(f.getPan(), pi / 2, 1e-6);
    EXPECT_NEAR(f.getTilt(), pi / 2, 1e-6);
    EXPECT_FLOAT_EQ(f.getZoom(), 1024.0f * 1920.0f / (960.0f * 1024.0f));
    EXPECT_NEAR(f.getMinTilt(), std::atan(384.0 / 480.0), 1e-9);   // half map height at zoom 1 over the radius
    EXPECT_FALSE(f.isZoomLimited());

    Fisheye offCentre;
    // The offsets count in hundredths of a percent of the picture size: 500 + 100 = 600 and 400 -
    // 40 = 360. The radius is half the height times 0.9.
    offCentre.init(1000, 800, 1000, -500, 640, 480, 0.9f);
    EXPECT_DOUBLE_EQ(offCentre.getCentreX(), 600.0);   // +10 % of the width
    EXPECT_DOUBLE_EQ(offCentre.getCentreY(), 360.0);   // -5 % of the height
    EXPECT_NEAR(offCentre.getRadius(), 360.0, 1e-4);
}

TEST(FormatFisheye, ZoomIsLimitedToTheMaximum)
{
    struct Case { int mapWidth; double maximum; };
    // The second limit is written as a float widened to double because the raw zoom is compared
    // exactly, and 2.4 as a double is a different number.
    for (const Case c : { Case { 1024, 4.0 }, Case { 800, (double) 2.4f } })
    {
        Fisheye f;
        f.init(1280, 960, 0, 0, c.mapWidth, 600, 1.0f);
        // User zoom 100 is far beyond either limit. The zoom read back is that of the limit, 8 for
        // the wide map and 3.75 for the narrow one.
        f.setAngles(1.0f, 1.2f, 100.0f);
        EXPECT_TRUE(f.isZoomLimited());
        EXPECT_DOUBLE_EQ(f.getRawZoom(), c.maximum);
        EXPECT_FLOAT_EQ(f.getZoom(), (float) (c.mapWidth * 1920.0 * c.maximum / (960.0 * 1024.0)));

        f.setAngles(1.0f, 1.2f, 1.0f);
        EXPECT_FALSE(f.isZoomLimited());
        EXPECT_FLOAT_EQ(f.getZoom(), 1.0f);   // the user zoom reads back
    }
}

TEST(FormatFisheye, AroundModeWrapsPanAndLimitsTilt)
{
    Fisheye f = makeView();
    f.setMode(1, 0);
    f.setAngles(3.1f, 1.2f, 1.0f);   // internal zoom 0.5
    f.applyMove(128, 24);            // dx = -48: pan + 2*48*0.5/480 = +0.1
    // 3.1 + 0.1 = 3.2 lies past pi, so the pan comes back one full turn lower, near -3.08.
    EXPECT_NEAR(f.getPan(), 3.1 + 0.1 - 2 * pi, 1e-5);

    const double minTilt = std::atan(384.0 * 0.5 / 480.0);
    f.applyMove(2, 200);    // far up: stops at pi/2
    EXPECT_NEAR(f.getTilt(), pi / 2, 1e-6);
    f.applyMove(32, 400);   // far down: stops at the lowest tilt the view allows
    EXPECT_NEAR(f.getTilt(), minTilt, 1e-6);
    EXPECT_NEAR(f.getMinTilt(), minTilt, 1e-9);

    // Flipped around mode reverses the directions.
    Fisheye flipped = makeView();
    flipped.setMode(1, 1);
    flipped.setAngles(0.0f, 1.0f, 1.0f);
    flipped.applyMove(8, 24);   // right, negated: pan grows
    EXPECT_NEAR(flipped.getPan(), 0.1, 1e-5);
}

TEST(FormatFisheye, PlainModeRefusesAStepThatPushesTheTopRowOff)
{
    Fisheye f = makeView();
    // The lowest tilt at raw zoom 0.5 is atan(0.4), about 0.38, so 0.4 leaves almost no room. No
    // mode is set, which leaves the plain mode of init.
    f.setAngles(-1.5708f, 0.4f, 1.0f);
    const Snapshot before = snap(f);

    Fisheye up = f;
    up.applyMove(2, 20);
    // The step is refused as a whole; around mode would move as far as the limit instead.
    EXPECT_EQ(snap(up), before);

    Fisheye down = f;
    down.applyMove(32, 20);
    EXPECT_NE(snap(down).viewY, before.viewY);
}

TEST(FormatFisheye, StepTypesAndAmounts)
{
    Fisheye f = makeView();
    f.setMode(1, 0);
    f.setAngles(0.5f, 1.0f, 1.0f);
    const Snapshot before = snap(f);
    // Types are single bits. 3 is two of them at once and is ignored like the unknown values.
    for (int type : { 0, 1, 3, 4096, -2 })
    {
        Fisheye g = f;
        g.applyMove(type, 10);
        EXPECT_EQ(snap(g), before) << type;
    }

    for (int amount : { 0, -5 })
    {
        Fisheye g = f, one = f;
        // Amounts below 1 count as 1, so a step of 0 or -5 still moves, and in the same direction.
        g.applyMove(8, amount);
        one.applyMove(8, 1);
        EXPECT_EQ(snap(g), snap(one)) << amount;
        EXPECT_NE(snap(g), before);

        Fisheye wider = f;
        wider.applyMove(1024, amount);
        // A zoom step multiplies by 1 + amount / 150 and the opposite step divides by the same
        // factor, so the two undo each other.
        EXPECT_NEAR(wider.getRawZoom(), f.getRawZoom() * (1.0 + 1.0 / 150.0), 1e-12);
        Fisheye narrower = f;
        narrower.applyMove(512, amount);
        EXPECT_NEAR(narrower.getRawZoom(), f.getRawZoom() / (1.0 + 1.0 / 150.0), 1e-12);
    }

    Fisheye widest = f;
    widest.applyMove(1024, 100000);
    EXPECT_TRUE(widest.isZoomLimited());
    EXPECT_DOUBLE_EQ(widest.getRawZoom(), widest.maxZoom());
}

TEST(FormatFisheye, HugeStepsStayFinite)
{
    // Steps far outside the lens circle must not produce NaN angles.
    for (int around : { 0, 1 })
        for (int type : { 2, 8, 16, 128, 256 })
        {
            Fisheye f = makeView();
            f.setMode(around, 0);
            f.setAngles(0.3f, 0.8f, 2.0f);
            // 100000 is far more than the radius of 480. Inverse sine or square root of such a
            // position would be NaN without a limit.
            f.applyMove(type, 100000);
            EXPECT_TRUE(std::isfinite(f.getPan())) << around << " " << type;
            EXPECT_TRUE(std::isfinite(f.getTilt())) << around << " " << type;
            EXPECT_TRUE(std::isfinite(f.getViewX()) && std::isfinite(f.getViewY()));
        }

    Fisheye empty;
    // All sizes zero, so the radius and the height that the formulas divide by are zero as well.
    empty.init(0, 0, 0, 0, 0, 0, 1.0f);
    empty.applyMove(2, 5);
    empty.setAngles(1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(empty.getZoom()));
    EXPECT_TRUE(std::isfinite(empty.getTilt()));
}
