#pragma once
// The pan/tilt/zoom view cut out of one fisheye channel: the GPU dewarps, this keeps the
// view's angles and zoom, turns PTZ steps into new angles and keeps the view inside the lens
// circle. Not thread-safe: the sources use it under the channel's lock.

#include <juce_core/juce_core.h>

namespace kavro
{
class Fisheye
{
public:
    Fisheye() = default;

    // Lens centre in 1/10000 of the picture size from the picture centre; lensRatio = lens
    // diameter / smaller picture side.
    void init(int width, int height, int lensCentreX, int lensCentreY, int mapWidth, int mapHeight, float lensRatio);
    void setAngles(float pan, float tilt, float userZoom);
    void setMode(int around, int flip);
    // One PTZ step: bit 2..256 directions, 512 narrower, 1024 wider, 2048 re-clamp; others nothing.
    void applyMove(int type, int amount);
    // Moves the view by a distance in map pixels.
    void updateView(double dx, double dy);
    // Raises the tilt to the lowest the view allows; true when it did.
    bool clampTilt();

    float getPan() const;
    float getTilt() const;
    float getZoom() const;
    int getMapWidth() const { return mapWidth; }
    bool isZoomLimited() const { return zoomLimited; }

    double getRawZoom() const { return zoom; }
    double getMinTilt() const { return mMinV; }
    double getViewX() const { return viewX; }
    double getViewY() const { return viewY; }
    double getCentreX() const { return centreX; }
    double getCentreY() const { return centreY; }
    double getRadius() const { return radius; }
    double maxZoom() const;

    // True when the view row stays inside the usable picture at the given tilt (edge test).
    bool rowInside(double tilt, int row) const;

private:
    struct Angle
    {
        double c = 0.0, s = 1.0;
        static Angle of(double a) { return { std::cos(a), std::sin(a) }; }
        double angle() const { return std::atan2(s, c); }
    };

    void setAnglesLimited(double newPan, double newTilt);
    void refresh();

    double centreX = 0, centreY = 0, radius = 0;
    int mapWidth = 0, mapHeight = 0, minSide = 0;
    Angle pan, tilt;
    double zoom = 1.0;
    bool around = false, flip = false;
    double viewX = 0, viewY = 0;
    double mMinV = 0;
    bool zoomLimited = false;

    JUCE_LEAK_DETECTOR(Fisheye)
};
}
