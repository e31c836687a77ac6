// The video view's items of the tile's pop-up menu and the display options behind them, and
// the settings its property page reads and writes.
#include "StreamVideo.h"
#include <Utilities.h>
#include "StreamVideoEdit.h"
#include "CrashLog.h"
#include "Logging.h"
#include "SysVarStoreVer2.h"

namespace
{
bool hasValue (const juce::var& v) { return ! v.isVoid() && ! v.isUndefined(); }

// Settings arrive as text as well as numbers, so a string is true when it reads "true" in any
// letter case, spaces around it ignored, or when leadingInt finds a non-zero number in it. " True
// " and "1" are true, "0" is false.
bool boolOf (const juce::var& v)
{
    if (v.isString())
        return v.toString().trim().equalsIgnoreCase ("true") || leadingInt (v.toString()) != 0;
    // An object or array is settled as false here, so that only simple values reach the number
    // conversion.
    if (v.isObject() || v.isArray())
        return false;
    return tile::toDouble (v) != 0.0;
}

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3.
int roundedInt (const juce::var& v)
{
    const double d = tile::toDouble (v);
    // Casting a double that does not fit an int is undefined, so the value is held within plus or
    // minus 1.0e9 first; infinity and NaN, which cannot be rounded to anything useful, give 0.
    return std::isfinite (d) ? (int) juce::jlimit (-1.0e9, 1.0e9, std::round (d)) : 0;
}
}

// The item numbers used here are the codes applyDisplayToggle switches on, so a number changed in
// one place must change in the other. The last argument of addItem is the tick, which shows the
// option's present state.
void StreamVideo::showContextMenu (juce::PopupMenu& menu)
{
    try
    {
        if (options.preserve)
        {
            menu.addSeparator();
            menu.addItem (19, "Update Stored Connections", true, false);
            menu.addSeparator();
        }
        menu.addItem (18, "Reset EZoom", true, options.resetEZoom);
        // Read once, so that both tests below judge the same layout even if the mode changes
        // meanwhile.
        const int mode = layoutMode.load();
        if (mode == 0 || mode == 1)
            menu.addItem (10, "Display Overlay", true, options.displayTimedateOverlays);
        // Mode 1 gets the overlay item above and stops here; the rest of the menu is for mode 0
        // alone.
        if (mode != 0)
            return;
        menu.addItem (11, "Display Activity", true, options.displayAct);
        menu.addItem (12, "Display VMD", true, options.displayVmd);
        menu.addItem (13, "Display Analytics", true, options.displayVsd);
        menu.addItem (15, "Display TextInImage", true, options.displayTxtInImg);
        menu.addItem (16, "Display Map Arrows", true, options.displayCameraDirectionArrows);
        const auto first = entries[0];
        // These two settings exclude each other in the menu: with both set, only "OSD Menu" is
        // added, since the manual focus branch also asks that coax_osd is off.
        const bool coaxOsd = boolOf (first["coax_osd"]), remoteFocus = boolOf (first["remote_focus"]);
        if (hasValue (first) && coaxOsd)
        {
            menu.addSeparator();
            menu.addItem (20, "OSD Menu", true, osdMode.load());
        }
        else if (! coaxOsd && remoteFocus)
        {
            menu.addSeparator();
            menu.addItem (21, "Manual Focus(zoom)", true, manualFocusMode.load());
        }
    }
    BT_CATCH_AND_REPORT ("StreamVideo::showContextMenu")
}

void StreamVideo::toggleDisplayOption (int code) { applyDisplayToggle (code); }

// Flips the option behind a menu code and returns its new state. Codes 10 to 18 only pick a flag
// in the switch and share the steps after it, while 19 to 21 act and return inside it, without
// publishing the segment details.
bool StreamVideo::applyDisplayToggle (int code)
{
    bool* flag = nullptr;
    switch (code)
    {
        case 10: flag = &options.displayTimedateOverlays; break;
        case 11: flag = &options.displayAct; break;
        case 12: flag = &options.displayVmd; break;
        case 13: flag = &options.displayVsd; break;
        case 15: flag = &options.displayTxtInImg; break;
        case 16: flag = &options.displayCameraDirectionArrows; break;
        case 18: flag = &options.resetEZoom; break;
        case 19:
            updateStoredConnections();
            // Storing the connections is an action with no on or off state, so false is returned
            // whatever came of it.
            return false;
        case 20:
            osdMode = ! osdMode.load();
            repaintRequest = true;
            return osdMode.load();
        case 21:
            manualFocusMode = ! manualFocusMode.load();
            repaintRequest = true;
            return manualFocusMode.load();
        default:
            // A code with no case, such as 14 or 17, changes nothing. Returning here also keeps
            // the null flag pointer from being dereferenced below.
            return false;
    }
    *flag = ! *flag;
    // Must follow the flip, so that the paint flags are synchronised with the new option and the
    // requested repaint does not show the old one.
    syncPaintFlags();
    repaintRequest = true;
    publishSegmentDetails();
    return *flag;
}

//==============================================================================
juce::var StreamVideo::getProperty (const juce::String& name) { return fillEditSettings (name); }

void StreamVideo::setProperty (const juce::String& name, const juce::var& value) { applyEditSettings (name, value); }

juce::Component* StreamVideo::getEditor() { return editor.get(); }

// The page and the layout keep the thermopile limits in tenths of a degree; the tile's
// variables "tMin" and "tMax" hold whole degrees, as scripts and the painting read them.
juce::var StreamVideo::fillEditSettings (const juce::String& name)
{
    if (name == "append")
        return options.append;
    if (name == "preserve")
        return options.preserve;
    if (name == "ThermopileMax" || name == "ThermopileMin")
    {
        // Without tile variables there is no limit to read, so both limits come back as 0.
        if (tileVariables == nullptr)
            return 0;
        // Whole degrees become tenths here: a "tMax" of 35 is returned as 350. applyEditSettings
        // does the reverse.
        return 10 * leadingInt (tileVariables->getVariableValue (name == "ThermopileMax" ? "tMax" : "tMin").toString());
    }
    if (name == "SmokeExclude")
        return options.smokeExclude;
    if (name == "SmokeSelected")
        return options.smokeSelected;
    if (name == "SmokeEroded")
        return options.smokeEroded;
    if (name == "SmokeOverlay")
        return options.smokeOverlay;
    if (name == "Thermopile")
        return options.thermopile;
    if (name == "ScaldraOverlays")
        return options.scaldraOverlays;
    // An unknown name gives a void value, which is distinct from an option that is off.
    return {};
}

void StreamVideo::applyEditSettings (const juce::String& name, const juce::var& value)
{
    try
    {
        if (name == "append")
            options.append = value.toString();
        else if (name == "preserve")
            options.preserve = boolOf (value);
        else if (name == "ThermopileMax" || name == "ThermopileMin")
        {
            // The limit comes in tenths and is rounded to a whole degree before it is stored
            // anywhere, so the variable, the options and the live limits agree. 256 gives 25.6,
            // then 26 degrees, and 260 is kept; reading the setting back also gives 260, not 256.
            const int tenths = roundedInt (value);
            const int degrees = juce::roundToInt (tenths / 10.0);
            if (tileVariables != nullptr)
                tileVariables->setVariable (name == "ThermopileMax" ? "tMax" : "tMin", degrees);
            (name == "ThermopileMax" ? options.thermopileHigh : options.thermopileLow) = 10 * degrees;
            (name == "ThermopileMax" ? thermopileHigh : thermopileLow) = 10 * degrees;
        }
        else if (name == "SmokeExclude")
            options.smokeExclude = boolOf (value);
        else if (name == "SmokeSelected")
            options.smokeSelected = boolOf (value);
        else if (name == "SmokeEroded")
            options.smokeEroded = boolOf (value);
        else if (name == "SmokeOverlay")
            options.smokeOverlay = roundedInt (value);
        else if (name == "Thermopile")
            options.thermopile = roundedInt (value);
        else if (name == "ScaldraOverlays")
            options.scaldraOverlays = boolOf (value);
        else
            return;
        // Reached only for a known name, as the last else above returns. The option is already
        // stored at this point, so in layouts other than 0 and 1 it is kept although no source is
        // told of it.
        publishSegmentDetails();

        const int mode = layoutMode.load();
        if (mode != 0 && mode != 1)
            return;
        // Hands a source all three overlay settings whichever one changed, so the source ends up
        // with the complete present set. A segment without a source passes null and is skipped.
        auto apply = [this] (VideoObject* s) {
            if (s == nullptr)
                return;
            s->setThermopileLimits (thermopileLow.load(), thermopileHigh.load());
            s->setMaskOverlayMode (options.thermopile);
            s->setSmokeOverlayMode (options.smokeOverlay);
        };
        // A negative number means no segment is active, and then the settings go to the sources of
        // all the layout's segments instead of just one.
        const int active = activeSegment.load();
        if (active >= 0)
            apply (sourceOfSegment (active));
        else
            for (int i = 0; i < tile::segmentCount (mode); ++i)
                apply (sourceOfSegment (i));
    }
    BT_CATCH_AND_REPORT ("StreamVideo::applyEditSettings")
}
