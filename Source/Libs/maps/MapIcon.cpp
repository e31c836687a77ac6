/*
 * Keeps one site's position and tooltip, draws it as a small disc, and turns mouse presses into
 * messages for its listeners. A right press builds a popup from the camera list in siteData; the
 * chosen item id is later mapped back to a camera by reading that list again. Other presses report
 * the icon's name as the selected site. Both paths end in report().
 */
#include "MapIcon.h"
#include <Utilities.h>

MapIcon::MapIcon(const juce::String& name)
{
    setName(name);
    setSize(iconSize, iconSize);
}

MapIcon::~MapIcon() = default;

void MapIcon::setLatitude(double value)
{
    latitude = value;
    rebuildTooltip();
}

void MapIcon::setLongitude(double value)
{
    longitude = value;
    rebuildTooltip();
}

void MapIcon::rebuildTooltip()
{
    // The text is stored, not built on demand, so writing latitude or longitude directly leaves
    // the old tooltip until one of the setters runs.
    tooltip = getName() + "\nLat: " + juce::String(latitude) + "\nLon: " + juce::String(longitude);
}

juce::var MapIcon::getSiteCameras() const
{
    const auto data = siteData.getProperty("data", {});
    const auto cameraList = data.getProperty("cameraList", {});
    auto* result = new juce::DynamicObject();
    result->setProperty("site_id", data.getProperty("site_id", {}));
    const auto* cameras = cameraList.getArray();
    // A missing or empty list leaves cameraList out of the result, so callers must expect
    // getArray() on it to give null.
    if (cameras != nullptr && ! cameras->isEmpty())
    {
        juce::Array<juce::var> list;
        for (const auto& c : *cameras)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty("site_id", data.getProperty("site_id", {}));
            entry->setProperty("alias_camera_num", c.getProperty("alias_camera_num", {}));
            entry->setProperty("title", c.getProperty("title", {}));
            list.add(juce::var(entry));
        }
        result->setProperty("cameraList", list);
    }
    return juce::var(result);
}

juce::PopupMenu MapIcon::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader(getName());
    if (iconType == 0)
    {
        menu.addSeparator();
        menu.addSectionHeader("Cameras");
        const auto list = getSiteCameras().getProperty("cameraList", {});
        const auto* cameras = list.getArray();
        if (cameras != nullptr && ! cameras->isEmpty())
        {
            // Item ids are the index plus one because a dismissed popup returns 0: three cameras
            // get ids 1 to 3, and handleMenuResult subtracts the one again.
            for (int i = 0; i < cameras->size(); ++i)
                menu.addItem(i + 1, (*cameras)[i].getProperty("title", {}).toString(), true, false);
        }
        else
            menu.addItem(noCamerasItemId, "No Cameras", true, false);
    }
    return menu;
}

void MapIcon::handleMenuResult(int result)
{
    const auto list = getSiteCameras().getProperty("cameraList", {});
    const auto* cameras = list.getArray();
    // The list is read afresh, as siteData may have been replaced while the menu was open. Ids
    // beyond it are dropped, which also covers noCamerasItemId when there are no cameras.
    if (cameras == nullptr || result < 1 || result > cameras->size())
        return;
    const auto camera = (*cameras)[result - 1];
    auto* m = new juce::DynamicObject();
    m->setProperty("origin", "MapIcon");
    m->setProperty("type", "SelectionChange");
    m->setProperty("action", "cameraSelect");
    m->setProperty("site_id", camera.getProperty("site_id", {}));
    m->setProperty("alias_camera_num", leadingInt(camera.getProperty("alias_camera_num", {}).toString()));
    report(juce::var(m));
}

void MapIcon::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The menu returns at once and answers later, when this icon may already be deleted; the
        // weak reference is then null.
        juce::WeakReference<MapIcon> self(this);
        buildMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [self](int result) {
            if (result != 0 && self != nullptr)
                self->handleMenuResult(result);
        });
        return;
    }
    auto* m = new juce::DynamicObject();
    m->setProperty("site_id", getName());
    m->setProperty("action", "selected");
    report(juce::var(m));
}

void MapIcon::report(const juce::var& message)
{
    // A listener may delete this icon; the checker stops the calls at once when it does.
    juce::Component::BailOutChecker checker(this);
    listeners.callChecked(checker, [&](Listener& l) { l.mapIconChanged(message); });
}

void MapIcon::paint(juce::Graphics& g)
{
    g.setColour(colour);
    // A 14-pixel disc starting at 1 leaves a one-pixel margin in the 16-pixel icon, so the outline
    // is not clipped.
    g.fillEllipse(1.0f, 1.0f, 14.0f, 14.0f);
    g.setColour(juce::Colours::black);
    g.drawEllipse(1.0f, 1.0f, 14.0f, 14.0f, 1.0f);
    if (tracked)
    {
        g.drawLine(8.0f, 0.0f, 8.0f, 16.0f, 1.0f);
        g.drawLine(0.0f, 8.0f, 16.0f, 8.0f, 1.0f);
    }
}
