/*
 * Turns pan, tilt and zoom requests into a view position inside the lens circle. init has to come
 * first: with a radius of 0 updateView moves nothing. A step enters through applyMove and
 * updateView, and is then either limited by setAnglesLimited or tested with rowInside and
 * clampTilt. refresh derives viewX and viewY from the angles again, so the angles lead and the
 * view point follows them.
 */
#include "Fisheye.h"
#include "Logging.h"

#include <algorithm>
#include <cmath>

namespace kavro
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double halfPi = pi / 2.0;

// Rounding can push a ratio a hair past 1, where acos would return NaN and spoil the angles from
// then on.
double safeAcos(double v) { return std::acos(std::clamp(v, -1.0, 1.0)); }
}

double Fisheye::maxZoom() const { return mapWidth == 1024 ? 4.0 : (double) 2.4f; }

void Fisheye::init(int width, int height, int lensCentreX, int lensCentreY, int mapW, int mapH, float lensRatio)
{
    // 10000 units are one full picture width: a width of 1000 and a lensCentreX of 100 give 10 +
    // 500 = 510.
    centreX = (double) lensCentreX * width / 10000.0 + width * 0.5;
    centreY = (double) lensCentreY * height / 10000.0 + height * 0.5;
    minSide = std::min(width, height);
    radius = (double) ((float) minSide * lensRatio * 0.5f);
    mapWidth = mapW;
    mapHeight = mapH;
    pan = Angle::of(halfPi);
    tilt = Angle::of(halfPi);
    zoom = 1.0;
    around = flip = false;
    zoomLimited = false;
    viewX = viewY = 0;
    mMinV = 0;
    clampTilt();
    setAnglesLimited(pan.angle(), tilt.angle());
}

void Fisheye::setAngles(float newPan, float newTilt, float userZoom)
{
    pan = Angle::of(newPan);
    tilt = Angle::of(newTilt);
    // A smaller side of 1920 and a map 1024 wide turn userZoom 1 into zoom 1.0, and getZoom
    // inverts the formula. The max keeps an unset map width from dividing by zero.
    const double divisor = (double) std::max(1, mapWidth) * 1920.0;
    zoom = (double) minSide * 1024.0 * userZoom / divisor;
    zoomLimited = zoom > maxZoom();
    if (zoomLimited)
        zoom = maxZoom();
    clampTilt();
    refresh();
}

void Fisheye::setMode(int aroundFlag, int flipFlag)
{
    around = aroundFlag != 0;
    flip = flipFlag != 0;
    clampTilt();
    refresh();
}

void Fisheye::applyMove(int type, int amount)
{
    const double a = std::max(1, amount);
    switch (type)
    {
        case 2: updateView(0, -2 * a); break;
        case 4: updateView(2 * a, -2 * a); break;
        case 8: updateView(2 * a, 0); break;
        case 16: updateView(2 * a, 2 * a); break;
        case 32: updateView(0, 2 * a); break;
        case 64: updateView(-2 * a, 2 * a); break;
        case 128: updateView(-2 * a, 0); break;
        case 256: updateView(-2 * a, -2 * a); break;
        case 512:
            // An amount of 15 divides by 1.1, and the same amount under 1024 multiplies by 1.1, so
            // equal steps cancel out.
            zoom = zoom / (1.0 + a / 150.0);
            clampTilt();
            break;
        case 1024:
            zoom = zoom * (1.0 + a / 150.0);
            zoomLimited = zoom > maxZoom();
            if (zoomLimited)
                zoom = maxZoom();
            clampTilt();
            break;
        case 2048:
            clampTilt();
            break;
        default:
            break;
    }
}

void Fisheye::updateView(double dx, double dy)
{
    if (around && flip)
    {
        // Matches the negated zoom rowInside uses for the same two flags.
        dx = -dx;
        dy = -dy;
    }
    logPrintf("PanTilt %f %f : %f %f %f", dx, dy, pan.angle(), tilt.angle(), zoom);

    if (around)
    {
        if (radius <= 0)
            return;
        setAnglesLimited(pan.angle() - 2.0 * dx * zoom / radius, tilt.angle() - 2.0 * dy * zoom / radius);
        return;
    }

    const double x = viewX + dx * zoom;
    const double y = viewY + dy * zoom;
    const double r = std::sqrt(x * x + y * y);
    if (radius <= 0)
        return;
    // Inside the circle the tilt falls from 90 degrees at the centre to 0 at the rim; half the
    // radius gives 60. Past the rim it goes on below 0 without a jump: 1.5 radii give -acos(0.5),
    // or -60 degrees.
    const double candidate = r < radius ? safeAcos(r / radius) : -safeAcos(2.0 - r / radius);

    const bool bottomInside = rowInside(candidate, mapHeight);
    const bool topInside = rowInside(candidate, 0);
    // An edge outside the picture blocks just the move towards it, so a view at the rim can still
    // go back or sideways.
    if ((! topInside && dy < 0) || (! bottomInside && dy > 0))
        return;

    viewX = x;
    viewY = y;
    tilt = Angle::of(candidate);
    // clampTilt has then already rebuilt the view point from the old pan and the raised tilt, so
    // the new pan is dropped.
    if (clampTilt())
        return;
    pan = Angle::of(std::atan2(y, x));
    refresh();
}

bool Fisheye::rowInside(double candidateTilt, int row) const
{
    if (radius <= 0)
        return false;
    // Some 65 columns stand for the whole row: a map 1024 wide is sampled at steps of 16.
    const int step = mapWidth < 64 ? 1 : mapWidth / 64;
    const int hx = mapWidth / 2, hy = mapHeight / 2;
    const double z = (around && flip) ? -zoom : zoom;
    const double sinTilt = std::sin(candidateTilt), cosTilt = std::cos(candidateTilt);
    for (int s = 0; s <= mapWidth; s += step)
    {
        double l = (s - hx) * z;
        double h = (row - hy) * z;
        if (! around)
        {
            const double rl = l * pan.s - h * pan.c;
            const double rh = l * pan.c + h * pan.s;
            l = rl;
            h = rh;
        }
        // The fisheye program's projection of this view point onto the picture.
        const double px = -l, py = -h;
        const double e = radius / std::sqrt(l * l + h * h + radius * radius);
        const double f = (radius * sinTilt + py * cosTilt) * e;
        const double t = safeAcos(std::min(radius, f) / radius);
        const double sinT = std::sin(t);
        // As t nears 0 its sine vanishes too; 2 / pi is the limit of the quotient and avoids 0 /
        // 0.
        const double k = (sinT > 1e-12 ? (2.0 * t / pi) / sinT : 2.0 / pi) * e;
        const double pictureY = k * ((radius * cosTilt - py * sinTilt) * pan.s + px * pan.c) + centreY;
        if (pictureY > minSide || pictureY < 10)
            return false;
    }
    return true;
}

bool Fisheye::clampTilt()
{
    logPrintf("Around %d Flip %d", around ? 1 : 0, flip ? 1 : 0);
    logPrintf("Zoom %f PanH %f PanV %f", zoom, pan.angle(), tilt.angle());

    const double halfWidth = (double) ((float) mapWidth / 2.0f);
    const double halfHeight = (double) ((float) mapHeight / 2.0f);
    double b;
    if (around)
        b = halfHeight * zoom;
    else
        b = (viewX >= 0 ? halfWidth : -halfWidth) * zoom * pan.c + (viewY >= 0 ? halfHeight : -halfHeight) * zoom * pan.s;
    // In around mode a map height of 768, zoom 1 and radius 384 give atan(384 / 384), so the tilt
    // may not fall below 45 degrees.
    mMinV = radius > 0 ? std::atan(b / radius) : 0.0;
    logPrintf("mMinV %f", mMinV);

    if (mMinV > tilt.angle())
    {
        tilt = Angle::of(mMinV);
        refresh();
        return true;
    }
    return false;
}

void Fisheye::setAnglesLimited(double newPan, double newTilt)
{
    if (newPan < -pi)
        newPan += 2 * pi;
    if (newPan > pi)
        newPan -= 2 * pi;
    // mMinV is what the last clampTilt left, and the outer max lets it win over the upper limit.
    newTilt = std::max(mMinV, std::min(halfPi, newTilt));
    pan = Angle::of(newPan);
    tilt = Angle::of(newTilt);
    refresh();
}

void Fisheye::refresh()
{
    viewX = pan.c * radius * tilt.c;
    viewY = radius * tilt.c * pan.s;
    if (tilt.s == 0.0)
        tilt.s = 1.0;
}

float Fisheye::getPan() const { return (float) pan.angle(); }
float Fisheye::getTilt() const { return (float) tilt.angle(); }
float Fisheye::getZoom() const
{
    return (float) ((double) mapWidth * 1920.0 * zoom / ((double) std::max(1, minSide) * 1024.0));
}
}
