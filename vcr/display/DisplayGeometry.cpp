#include "DisplayGeometry.h"

#include "DisplayLog.h"

#include <cmath>

namespace vcrdisplay
{
Rect fitPicture(const Rect& viewport, int width, int height)
{
    Rect r = viewport;
    if (width <= 0 || height <= 0)
        return r;
    // The doubled height is worked out afresh for every frame from the size the picture was
    // uploaded with, so a very wide picture is not doubled again frame after frame.
    double h = height;
    if (static_cast<double>(width) / h > singleFieldAspect)
        h *= 2;
    const int rw = r.width(), rh = r.height();
    const double a = width / h;
    const int fittedHeight = static_cast<int>(std::trunc(rw / a));
    if (fittedHeight < rh)
    {
        r.top += (rh - fittedHeight) / 2;
        r.bottom -= (rh - fittedHeight) / 2;
    }
    else
    {
        const int fittedWidth = static_cast<int>(std::trunc(rh * a));
        r.left += (rw - fittedWidth) / 2;
        r.right -= (rw - fittedWidth) / 2;
    }
    return r;
}

int selectedRegion(const Rect& area, int x, int y)
{
    const int w = area.width(), h = area.height();
    const bool inside = area.contains(x, y);
    displayLog("GetSelectedRegion (%d x %d) %d %d %d", w, h, x, y, inside ? 1 : 0);
    if (!inside || w < 4 || h < 4)
        return -1;
    const int column = std::min((x - area.left) / (w / 4), 3);
    const int row = std::min((y - area.top) / (h / 4), 3);
    const int region = column + 4 * row;
    displayLog("GetSelectedRegion %d", region + 1);
    return region;
}
}
