/*
 * Shows one camera of the site tree as a small camera symbol with its text, and reports when it is
 * selected. A mouse click is only noted when it arrives and sent on release, so that a drag begun
 * in between can cancel it; a move by keyboard is sent at once. Selection and drag carry the same
 * fields, gathered in one place, and differ in one flag. Health is worked out when it is set, and
 * painting only reads the result.
 */
#include "CameraItem.h"
#include "SiteTreeLook.h"
#include "SiteRecord.h"

namespace
{
// Anything that is not an object gives a void value, as does a missing key; the constructor then
// reads an empty text or false from it.
juce::var property(const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(key);
    return {};
}
} // namespace

CameraItem::CameraItem(juce::Component* ownerComponent, const juce::var& record) : owner(ownerComponent), camera(record)
{
    site_id = property(camera, "site_id").toString();
    title = property(camera, "title").toString();
    telemetry = (bool) property(camera, "telemetry");
    remote_focus = (bool) property(camera, "remote_focus");
    coax_osd = (bool) property(camera, "coax_osd");
    alias_camera_num = varToInt(property(camera, "alias_camera_num"));
    phys_camera_num = varToInt(property(camera, "phys_camera_num"));
}

CameraItem::CameraItem(juce::Component* ownerComponent, const juce::String& text) : owner(ownerComponent), title(text) {}

void CameraItem::setHealthSeverity(const juce::var& healthRecord)
{
    // A copy of its own, so that later changes to the caller's record do not reach this row.
    health = healthRecord.clone();
    healthSeverity = sitetree::healthSeverityOf(health);
}

void CameraItem::addListener(Listener* listener)
{
    jassert(listener != nullptr);
    listeners.add(listener);
}

juce::String CameraItem::getUniqueName() const { return title + sitetree::cameraSuffix; }

void CameraItem::itemClicked(const juce::MouseEvent&) { clickPending = true; }

void CameraItem::itemMouseUp()
{
    if (! clickPending)
        return;
    clickPending = false;
    sendCameraSelect();
}

// The mouse also changes the selection, but its message comes from itemMouseUp; without the button
// test a click could be sent twice.
void CameraItem::itemSelectionChanged(bool isNowSelected)
{
    // Selected while no button is held: the keyboard moved the selection here.
    if (isNowSelected && juce::Desktop::getInstance().getNumDraggingMouseSources() == 0)
        sendCameraSelect();
}

sitetree::CameraFields CameraItem::fields() const
{
    sitetree::CameraFields f;
    f.id = id;
    f.servType = servType;
    f.site_id = site_id;
    f.title = title;
    f.timeline = timeline;
    f.phys_camera_num = phys_camera_num;
    f.alias_camera_num = alias_camera_num;
    return f;
}

void CameraItem::sendCameraSelect()
{
    const auto message = sitetree::cameraSelection(fields(), false);
    listeners.call([&](Listener& l) { l.cameraItemMessage(message); });
}

juce::var CameraItem::getDragSourceDescription()
{
    // The press that began the drag was noted as a click; forgetting it keeps the release from
    // selecting the camera as well.
    clickPending = false;
    return sitetree::cameraSelection(fields(), true);
}

void CameraItem::paintItem(juce::Graphics& g, int width, int height)
{
    const float h = (float) height;
    constexpr float line = 1.0f, corner = 2.0f;
    // For a height of 20 the body is 13.3 wide and 8 high, from y 6 to 14, with its middle at 10;
    // the lens reaches to x 20 and the text starts at 24.
    const float bodyW = h - h / 3.0f, bodyH = h - 12.0f;
    const juce::Rectangle<float> body(0.0f, 6.0f, bodyW, bodyH);

    if (healthSeverity != 0)
    {
        if (healthSeverity == 2)
            g.setColour(juce::Colour(0xffff0000));
        else if (healthSeverity == 1)
            g.setColour(juce::Colour(0xffffff00));
        g.fillRoundedRectangle(body, corner);
    }
    g.setFont(juce::Font(0.7f * h, juce::Font::plain));
    const auto textColour = sitetree::colourOf(owner, isSelected() ? sitetree::selectedRowTextColourId : sitetree::rowTextColourId);
    g.setColour(textColour);

    // Without a positive number of either kind there is no symbol, just the alias number and
    // title, such as "0:Gate".
    if (alias_camera_num <= 0 && phys_camera_num <= 0)
    {
        g.drawText(juce::String(alias_camera_num) + ":" + title, juce::Rectangle<float>(0.0f, 0.0f, (float) width, h),
                   juce::Justification::centredLeft, true);
        return;
    }

    const float bottom = bodyH + 6.0f, mid = bodyH / 2.0f + 6.0f;
    if (! telemetry)
    {
        g.drawRoundedRectangle(body, corner, line);
    }
    else if (remote_focus || coax_osd)
    {
        // The tint is for cameras without a health colour, which it would otherwise cover. The
        // text colour is set again after it because the outline, the lens and the text are drawn
        // with it.
        if (healthSeverity == 0)
        {
            g.setColour(juce::Colour(remote_focus ? 0xffbc8f8f : 0xff5f9ea0));
            g.fillRoundedRectangle(body, corner);
            g.setColour(textColour);
        }
        g.drawRoundedRectangle(body, corner, line);
        // Remote focus wins when both flags are set: its diagonal rises to the right, the other
        // falls.
        if (remote_focus)
            g.drawLine(0.0f, bottom, bodyW, 6.0f, line);
        else
            g.drawLine(0.0f, 6.0f, bodyW, bottom, line);
    }
    else
    {
        g.drawRoundedRectangle(body, corner, line);
        g.drawLine(bodyW / 2.0f, 6.0f, bodyW / 2.0f, bottom, line);
        g.drawLine(0.0f, mid, bodyW, mid, line);
    }
    // The lens.
    g.drawLine(bodyW, mid, h, 6.0f, line);
    g.drawLine(bodyW, mid, h, bottom, line);
    g.drawLine(h, 6.0f, h, bottom, line);

    const int x = (int) h + 4;
    g.drawText(getText(), juce::Rectangle<float>((float) x, 0.0f, (float) (width - (int) (h + 4.0f)), h),
               juce::Justification::centredLeft, true);
}
