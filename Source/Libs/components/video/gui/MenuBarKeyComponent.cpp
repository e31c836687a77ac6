#include "MenuBarKeyComponent.h"
#include "Logging.h"
#include "SysVarStoreVer2.h"
#include "Utilities.h"

namespace
{
constexpr int keyTicks = 50, statusTicks = 50, entryTicks = 30;
constexpr int rowsOfLayout[] = { 1, 2, 2, 3, 3, 4, 5, 6 };
constexpr int columnsOfLayout[] = { 1, 2, 3, 3, 4, 4, 5, 6 };
constexpr int segmentsOfLayout[] = { 1, 4, 6, 9, 12, 16, 25, 36 };
constexpr const char* keyNames[] = { "RED", "GREEN", "YELLOW", "BLUE", "PURPLE" };

juce::var object()
{
    return juce::var(new juce::DynamicObject());
}

void set(juce::var& o, const char* key, const juce::var& value)
{
    o.getDynamicObject()->setProperty(key, value);
}

int layoutIndex(int mode)
{
    return juce::jlimit(0, 7, mode);
}
} // namespace

MenuBarKeyComponent::MenuBarKeyComponent(SoftKeyView* v) : view(v)
{
    const int codes[] = { juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key, juce::KeyPress::F4Key, juce::KeyPress::F5Key };
    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::yellow, juce::Colours::blue, juce::Colours::purple };
    for (size_t i = 0; i < colourKeys.size(); ++i)
    {
        colourKeys[i].keyCode = codes[i];
        colourKeys[i].colour = colours[i];
        colourKeys[i].text = "F" + juce::String((int) i + 1);
    }
    systemSelect = std::make_unique<SystemSelectComponent>(view);
    systemSelect->addListener(this);
    addActionListener(systemSelect.get());
    level = 0;
    shownLevel = -1;
    refreshKeyLabels();
    statusBox.text = statusText;
    startTimer(100);
}

MenuBarKeyComponent::~MenuBarKeyComponent()
{
    stopTimer();
    removeActionListener(systemSelect.get());
    systemSelect->removeListener(this);
}

//==============================================================================
void MenuBarKeyComponent::sendToListeners(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.menuBarKeyMessage(message); });
}

void MenuBarKeyComponent::sendBarAction(const juce::String& action)
{
    auto m = object();
    set(m, "type", "ActionMessage");
    set(m, "origin", "MenuBarKeyComponent");
    set(m, "action", action);
    sendToListeners(m);
}

void MenuBarKeyComponent::sendControlModeChange(const juce::String& command)
{
    auto param = object();
    set(param, "type", 0);
    set(param, "action", command);
    auto m = object();
    set(m, "type", "ControlModeChange");
    set(m, "origin", "MenuBarKeyComponent");
    set(m, "action", "change");
    set(m, "param", param);
    sendToListeners(m);
}

static juce::var presetMessage(const char* origin, const char* group, const juce::var& preset, const char* action)
{
    auto param = object();
    set(param, "type", 3);
    set(param, "group", group);
    set(param, "preset", preset);
    set(param, "action", action);
    auto m = object();
    set(m, "type", "ControlModeChange");
    set(m, "origin", origin);
    set(m, "action", "change");
    set(m, "param", param);
    return m;
}

void MenuBarKeyComponent::gotoPresetMessage(const juce::String& preset)
{
    sendToListeners(presetMessage("MenuBarKeyComponent", "presets", preset, "goto"));
}

void MenuBarKeyComponent::hashCommandMessage(const juce::String& preset)
{
    sendToListeners(presetMessage("MenuBarKeyComponent", "hashcmd", preset, ""));
}

void MenuBarKeyComponent::requestCameraList(int layout)
{
    if (view == nullptr)
        return;
    const auto camera = view->getCurrentCamera();
    const int index = layoutIndex(layout);
    auto m = object();
    set(m, "type", "SiteDatabase");
    set(m, "origin", "MenuBarKeyComponent");
    set(m, "mode", index);
    if (index == 0)
    {
        set(m, "action", "get_camera");
        set(m, "camera_alias", (int) camera["alias_camera_num"]);
        set(m, "preset", 0);
    }
    else
    {
        set(m, "action", "get_camera_list");
        set(m, "camera_alias", (int) camera["alias_camera_num"]);
        set(m, "count", segmentsOfLayout[index]);
    }
    set(m, "id", camera["site_id"].toString());
    set(m, "pid", view->getViewId());
    sendToListeners(m);
}

void MenuBarKeyComponent::writeVariable(const juce::String& name, int value)
{
    if (auto* store = SysVarStoreVer2::getGlobalStore(); store != nullptr && name.isNotEmpty())
        store->setVariable(name, value);
}

int MenuBarKeyComponent::readVariable(const juce::String& name)
{
    if (auto* store = SysVarStoreVer2::getGlobalStore(); store != nullptr && name.isNotEmpty())
        return leadingInt(store->getVariableValue(name).toString());
    return 0;
}

//==============================================================================
int MenuBarKeyComponent::codeForKey(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return code;
    if (code == juce::KeyPress::returnKey)
        return 1037;
    if (code == juce::KeyPress::escapeKey)
        return 607;
    if (code == juce::KeyPress::leftKey)
        return 646;
    if (code == juce::KeyPress::rightKey)
        return 647;
    if (code == juce::KeyPress::upKey)
        return 648;
    if (code == juce::KeyPress::downKey)
        return 649;
    const int functionKeys[] = { juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key, juce::KeyPress::F4Key, juce::KeyPress::F5Key };
    for (int i = 0; i < 5; ++i)
        if (code == functionKeys[i])
            return 561 + i;
    if (code == juce::KeyPress::F6Key)
        return 712;
    if (code == juce::KeyPress::F7Key)
        return 708;
    if (code == juce::KeyPress::F8Key)
        return 709;
    if (code == juce::KeyPress::F9Key)
        return 710;
    if (code >= '0' && code <= '9')
        return 1072 + (code - '0');
    if (code >= juce::KeyPress::numberPad0 && code <= juce::KeyPress::numberPad9)
        return 1072 + (code - juce::KeyPress::numberPad0);
    switch (code)
    {
        case 's': case 'S': return 614;
        case 'p': case 'P': return 660;
        case 'c': case 'C': return 613;
        default: return code;
    }
}

bool MenuBarKeyComponent::keyPressed(const juce::KeyPress& key)
{
    handleKey(codeForKey(key));
    return true;
}

void MenuBarKeyComponent::ptz(const char* command, int flag, int speed)
{
    if (view != nullptr)
        view->sendPtzState(command, flag, speed);
}

void MenuBarKeyComponent::move(int direction, int speed)
{
    if (view != nullptr)
        view->sendPtzMovement(direction, speed);
}

void MenuBarKeyComponent::handleKey(int rawCode)
{
    const bool busy = systemSelect->tick(0) != 0;
    int code = rawCode, speed = 0;
    if (rawCode >= 3840 && rawCode <= 4095)
    {
        code = rawCode & 0xFF0;
        speed = rawCode & 0xF;
    }
    else
        code = rawCode & 0xFFFF;

    switch (code)
    {
        case 520: sendControlModeChange("Live"); return;
        case 561: case 562: case 563: case 564: case 565: colourKey(code - 561); return;
        case 607: case 648: case 649: systemSelect->handleKey(code); return;
        case 612: case 1066: clearEntry(); return;
        case 613: applyEntry(); return;
        case 614: openSystemSelect(); return;
        case 660: presetFromEntry(false); return;
        case 1059: presetFromEntry(true); return;
        case 708: sendControlModeChange(isStopped() ? "FRwd" : "Rwnd"); return;
        case 709: sendControlModeChange("Play"); return;
        case 710: sendControlModeChange(isStopped() ? "FAdv" : "FFwd"); return;
        case 712: sendControlModeChange("Pause"); return;
        case 1037:
            if (busy)
                systemSelect->handleKey(code);
            else
                applyEntry();
            return;
        case 659:
        case 664:
            if (busy)
            {
                systemSelect->handleKey(code);
                return;
            }
            break;
        default:
            break;
    }
    if (code >= 1072 && code <= 1081)
    {
        appendDigit(code & 15);
        return;
    }
    if (busy)
        return;   // pan, tilt and zoom wait while the system select is open
    switch (code)
    {
        case 641: case 642: case 3968: case 4032: move(0, 0); break;
        case 643: case 3904: ptz("zoomIn", 0, 15); break;
        case 644: ptz("focusIn", 0, 15); ptz("focusOut", 0, 15); break;
        case 645: ptz("irisOpen", 0, 15); ptz("irisClose", 0, 15); break;
        case 656: ptz("focusIn", 1, 15); break;
        case 657: ptz("focusOut", 1, 15); break;
        case 658: ptz("irisOpen", 1, 15); break;
        case 659: ptz("irisClose", 1, 15); break;
        case 662: ptz("aux", 1, 15); break;
        case 664: ptz("patrol", 1, 15); break;
        case 673: ptz("washer", 1, 15); break;
        case 674: ptz("wiper", 1, 15); break;
        case 675: ptz("lamp", 1, 15); break;
        case 3920: ptz("zoomIn", 1, speed); break;
        case 3936: ptz("zoomOut", 1, speed); break;
        case 3984: move(3, speed); break;
        case 4000: move(7, speed); break;
        case 4048: move(5, speed); break;
        case 4064: move(1, speed); break;
        default: break;
    }
}

//==============================================================================
bool MenuBarKeyComponent::hasMenu() const
{
    for (const auto& k : menuKeys)
        if (k.text.isNotEmpty())
            return true;
    return false;
}

void MenuBarKeyComponent::showKeys()
{
    for (auto& k : colourKeys)
        k.visible = true;
    statusBox.visible = true;
    keysCountdown = keyTicks;
    statusCountdown = statusTicks;
    sendBarAction("repaint");
}

void MenuBarKeyComponent::colourKey(int index)
{
    if (keysCountdown > 0)
    {
        logPrintf("%s Softkey, Level : %d", keyNames[index], level);
        applyLevelAction(index);
    }
    showKeys();
    if (level != shownLevel)
        refreshKeyLabels();
}

void MenuBarKeyComponent::applyLevelAction(int index)
{
    const bool live = statusText == "LIVE";
    switch (level)
    {
        case 0:
        case 7:
            switch (index)
            {
                case 0: requestCameraList(0); break;
                case 1: requestCameraList(1); break;
                case 2: requestCameraList(5); break;
                case 3: level = level == 0 ? 33 : 34; break;
                case 4: level = level == 0 ? 1 : 6; break;
                default: break;
            }
            break;
        case 33:
        case 34:
            if (index <= 2)
                requestCameraList(index + 2);
            else if (index == 4)
                level = level == 33 ? 0 : 7;
            break;
        case 1:
            if (index == 0)
            {
                level = 6;
                sendControlModeChange("Pause");
            }
            else if (index == 1)
            {
                level = 6;
                sendControlModeChange(isStopped() ? "FRwd" : "Rwnd");
            }
            else if (index == 4)
                level = hasMenu() ? 4 : 2;
            break;
        case 6:
            switch (index)
            {
                case 0: sendControlModeChange("Pause"); break;
                case 1: sendControlModeChange(isStopped() ? "FRwd" : "Rwnd"); break;
                case 2: sendControlModeChange("Play"); break;
                case 3: sendControlModeChange(isStopped() ? "FAdv" : "FFwd"); break;
                case 4: level = hasMenu() ? 4 : 8; break;
                default: break;
            }
            break;
        case 2:
        case 8:
            if (index == 0)
            {
                sendControlModeChange(level == 2 ? "Play" : "Live");
                level = level == 2 ? 8 : 0;
            }
            else if (index == 3)
                level = 5;
            else if (index == 4)
                level = level == 2 ? 3 : 9;
            break;
        case 5:
        {
            const int directions[] = { 0, 1, 3, 2 };
            if (index < 4)
                moveSegment(directions[index]);
            else
                level = live ? 2 : 8;
            break;
        }
        case 4:
            if (index < 4)
                writeVariable(menuKeys[(size_t) index].variable, readVariable(menuKeys[(size_t) index].variable) + 1);
            else
                level = live ? 2 : 8;
            break;
        case 3:
        case 9:
            if (index == 3)
                level = 14;
            else if (index == 4)
                level = level == 3 ? 0 : 7;
            break;
        case 14:
            if (index == 0)
                level = 17;
            else if (index == 4)
                level = 3;
            break;
        case 17:
            if (index == 0)
                hashCommandMessage("0");
            else if (index == 1)
                gotoPresetMessage("1");
            else if (index == 4)
                level = 14;
            break;
        default:
            break;
    }
}

void MenuBarKeyComponent::refreshKeyLabels()
{
    const bool stopped = isStopped();
    switch (level)
    {
        case 0:
        case 7:
        {
            const juce::String y = layoutMode == 5 ? "25 Way" : layoutMode == 6 ? "36 Way" : "16 Way";
            setKeyLabels("Full", "Quad", y, "Multi", "Next");
            break;
        }
        case 33: case 34: setKeyLabels("6 Way", "9 Way", "12 Way", {}, "Back"); break;
        case 1: setKeyLabels("||", "<<", {}, {}, "Next"); break;
        case 6: setKeyLabels("||", stopped ? "<|" : "<<", ">", stopped ? "|>" : ">>", "Next"); break;
        case 2: setKeyLabels("Play", {}, {}, "Seg", "Next"); break;
        case 8: setKeyLabels("Live", {}, {}, "Seg", "Next"); break;
        case 5: setKeyLabels("Seg Up", "Seg Down", "Seg -", "Seg +", "Finish"); break;
        case 4:
            if (hasMenu())
                setKeyLabels(menuKeys[0].text, menuKeys[1].text, menuKeys[2].text, menuKeys[3].text, "Next");
            break;
        case 3: case 9: setKeyLabels({}, {}, {}, "Prog", "Next"); break;
        case 14: setKeyLabels("Dome", {}, {}, {}, "Back"); break;
        case 17: setKeyLabels("Menu", "Select", {}, {}, "Back"); break;
        default: break;
    }
    shownLevel = level;
}

void MenuBarKeyComponent::setKeyLabels(const juce::String& red, const juce::String& green, const juce::String& yellow, const juce::String& blue,
                                       const juce::String& purple)
{
    const juce::String texts[] = { red, green, yellow, blue, purple };
    for (size_t i = 0; i < colourKeys.size(); ++i)
        colourKeys[i].text = texts[i];
    sendBarAction("repaint");
    logPrintf("RED : %s GREEN : %s YELLOW : %s BLUE : %s PURPLE : %s ", red.toRawUTF8(), green.toRawUTF8(), yellow.toRawUTF8(),
              blue.toRawUTF8(), purple.toRawUTF8());
}

void MenuBarKeyComponent::moveSegment(int direction)
{
    if (view == nullptr)
        return;
    juce::DynamicObject state;
    view->getStateVar(state);
    const int L = layoutIndex((int) state.getProperty("mode"));
    const int active = state.hasProperty("active_segment") ? (int) state.getProperty("active_segment") : -1;
    const int rows = rowsOfLayout[L], columns = columnsOfLayout[L];
    segRow = juce::jmin(segRow, rows);
    segCol = juce::jmin(segCol, columns);
    if (active != -1)
    {
        segCol = active % columns + 1;
        segRow = active / columns + 1;
    }
    switch (direction)
    {
        case 0:
            if (--segRow < 0)
            {
                segRow = rows;
                if (segCol == 0)
                    segCol = 1;
            }
            break;
        case 1:
            if (segRow == 0 && segCol == 0)
                segCol = 1;
            if (++segRow > rows)
                segRow = 0;
            break;
        case 2:
            if (segRow == 0 && segCol == 0)
                segRow = 1;
            if (++segCol > columns)
                segCol = 0;
            break;
        default:
            if (--segCol < 0)
            {
                segCol = columns;
                if (segRow == 0)
                    segRow = 1;
            }
            break;
    }
    const int segment = (segRow == 0 || segCol == 0) ? -1 : (segRow - 1) * columns + (segCol - 1);
    if (segment <= segmentsOfLayout[layoutIndex(view->getLayoutMode())])
        view->setSelectedSegment(segment);
}

//==============================================================================
void MenuBarKeyComponent::appendDigit(int digit)
{
    entryText << digit;
    entryBox.text = entryText;
    entryBox.visible = true;
    entryCountdown = entryTicks;
    sendBarAction("repaint");
}

void MenuBarKeyComponent::clearEntry()
{
    entryText = {};
    entryBox.text = {};
    entryBox.visible = false;
    entryCountdown = 0;
    sendBarAction("repaint");
}

void MenuBarKeyComponent::applyEntry()
{
    entryNumber = leadingInt(entryText);
    if (entryNumber >= 0 && view != nullptr)
    {
        const auto siteId = view->getCurrentCamera()["site_id"].toString();
        logPrintf("Layout Refresh : id : <%s>, cam : %d", siteId.toRawUTF8(), entryNumber);
        if (siteId.isNotEmpty() && entryNumber > 0)
            view->sendCameraSelect(siteId, entryNumber, 0, 0, -1);
    }
    clearEntry();
}

void MenuBarKeyComponent::presetFromEntry(bool hash)
{
    entryNumber = leadingInt(entryText);
    if (view != nullptr && entryNumber >= 0)
    {
        const auto m = presetMessage("PresetComponent", hash ? "hashcmd" : "presets", entryNumber, hash ? "" : "goto");
        view->handleMessageText(juce::JSON::toString(m, true));
    }
    clearEntry();
}

void MenuBarKeyComponent::openSystemSelect()
{
    const auto siteId = view != nullptr ? view->getCurrentCamera()["site_id"].toString() : juce::String();
    if (! systemSelect->isVisible())
    {
        systemSelect->setVisible(true);
        systemSelect->setCurrentSite(siteId);
    }
    else
    {
        systemSelect->setCurrentSite(siteId);
        systemSelect->requestDatabaseList();
    }
    sendBarAction("repaint");
}

//==============================================================================
void MenuBarKeyComponent::setStatus(juce::String state)
{
    if (state.isNotEmpty() && state.containsOnly("0123456789"))
    {
        switch (leadingInt(state))
        {
            case 2: state = "PLAY"; break;
            case 5: state = "RWND"; break;
            case 6: state = "FFWD"; break;
            case 10: case 11: state = "GOTO"; break;
            case 1: case 4: case 7: case 8: state = "STOP"; break;
            default: state = "LIVE"; break;
        }
    }
    if (state == statusText)
        return;
    statusText = state;
    statusBox.text = state;
    statusBox.visible = true;
    statusCountdown = statusTicks;
    const bool live = state == "LIVE";
    const int before = level;
    if ((level == 0 || level == 2) && ! live)
        level = 7;
    else if (level == 1 && ! live)
        level = 6;
    else if (level == 6 && live)
        level = 1;
    else if ((level == 7 || level == 8) && live)
        level = 0;
    else if (level == 33 && ! live)
        level = 34;
    else if (level == 34 && live)
        level = 33;
    if (level != before || level == 1 || level == 6)
        refreshKeyLabels();
}

void MenuBarKeyComponent::setupVariableKey(const juce::var& m)
{
    const int execTimer = (int) m["execTimer"];
    const int blink = (int) m["blinkTimer"];
    variableKey.text = m["text"].toString();
    variableKey.colour = juce::Colour((juce::uint32) (juce::int64) m["colour"]);
    variableKey.variable = m["softVar"].toString();
    variableKey.blinkPeriod = blink == 0 ? 10 : blink;
    variableKey.count = execTimer;
    variableKey.active = execTimer != 0;
    variableKey.blinkPhase = execTimer == -1 ? 1 : 0;
    writeVariable(variableKey.variable, execTimer);
}

void MenuBarKeyComponent::setupMenuKey(const juce::var& m)
{
    const int key = (int) m["key"];
    if (key < 1 || key > 4)
        return;
    auto& binding = menuKeys[(size_t) key - 1];
    binding.text = m["text"].toString();
    binding.variable = m["softVar"].toString();
    writeVariable(binding.variable, (int) m["value"]);
    if (level == 4)
        refreshKeyLabels();
}

void MenuBarKeyComponent::actionListenerCallback(const juce::String& text)
{
    const auto m = parseUntrustedJson(text);
    if (m["origin"].toString() == "MenuBarKeyComponent")
        return;
    const auto type = m["type"].toString();
    if (m.getDynamicObject() != nullptr)
    {
        if (type == "usbTelemKbd")
            return handleKey((int) m["uvk_code"]);
        if (type == "Status")
            return setStatus(m["state"].toString());
        if (type == "softKey")
            return setupVariableKey(m);
        if (type == "menuKey")
            return setupMenuKey(m);
        if (type == "AlarmDatabase")
            return;
        if (type == "LayoutChanged")
        {
            if (m.hasProperty("mode") && (int) m["mode"] != layoutMode)
            {
                layoutMode = (int) m["mode"];
                refreshKeyLabels();
            }
            return;
        }
    }
    sendActionMessage(text);
}

void MenuBarKeyComponent::dismissVariableKey()
{
    variableKey.active = false;
    variableKey.count = 0;
    writeVariable(variableKey.variable, 0);
    sendBarAction("repaint");
}

int MenuBarKeyComponent::hitKey(int x, int y)
{
    const auto p = juce::Point<float>((float) x, (float) y);
    const auto& b = variableKey.bounds;
    if (p.x >= b.getX() && p.x <= b.getRight() && p.y >= b.getY() && p.y <= b.getBottom() && ! b.isEmpty())
    {
        dismissVariableKey();
        return 0;
    }
    for (const auto& k : colourKeys)
        if (k.bounds.contains(p))
            return k.keyCode;
    return 0;
}

void MenuBarKeyComponent::timerCallback()
{
    systemSelect->tick(1);
    if (keysCountdown > 0 && --keysCountdown == 0)
    {
        for (auto& k : colourKeys)
            k.visible = false;
        sendBarAction("repaint");
    }
    if (statusCountdown > 0 && --statusCountdown == 0)
        statusBox.visible = false;
    if (entryCountdown > 0 && --entryCountdown == 0)
        applyEntry();
    if (variableKey.active)
    {
        if (--variableKey.count <= 0 && variableKey.blinkPhase == 0)
            dismissVariableKey();
        else
        {
            sendBarAction("repaint");
            writeVariable(variableKey.variable, variableKey.count);
        }
    }
}

void MenuBarKeyComponent::resized()
{
    const auto r = getBounds();
    const float x = (float) r.getX(), y = (float) r.getY(), w = (float) r.getWidth(), h = (float) r.getHeight();
    const float t = juce::jmin(h, 30.0f);
    statusBox.bounds = { x, y + h - t + t / 2 - 10, 70, 20 };
    entryBox.bounds = { x, y + t / 2 - 10, 70, 20 };
    variableKey.bounds = { x + w - juce::jmin(w, 105.0f), y + t / 2 - 10, 70, 20 };
    float keyX = x + w - juce::jmin(w, 385.0f);
    for (auto& k : colourKeys)
    {
        k.bounds = { keyX, y + h - t + t / 2 - 10, 70, 20 };
        keyX += 70;
    }
    if (r.getWidth() > 300 && r.getHeight() > 200)
        systemSelect->setBounds(r.getWidth() / 2 - 150, r.getHeight() / 2 - 100, 300, 200);
}

void MenuBarKeyComponent::paint(juce::Graphics& g)
{
    const juce::Colour lightGrey(0xffd3d3d3);
    for (const auto* box : { &statusBox, &entryBox })
        if (box->visible)
        {
            g.setColour(box->colour);
            g.fillRoundedRectangle(box->bounds, 4.0f);
            g.setColour(lightGrey);
            g.drawText(box->text, box->bounds, juce::Justification::centred, true);
        }
    if (variableKey.active)
    {
        int r;
        if (variableKey.blinkPhase != 0)
        {
            r = variableKey.blinkPhase % variableKey.blinkPeriod;
            variableKey.blinkPhase = variableKey.blinkPhase >= 11 ? 1 : variableKey.blinkPhase + 1;
        }
        else
            r = variableKey.count % variableKey.blinkPeriod;
        g.setColour(r < variableKey.blinkPeriod / 2 ? variableKey.colour : juce::Colours::black);
        g.fillRect(variableKey.bounds);
        g.setColour(lightGrey);
        const auto text = variableKey.count < 0 ? variableKey.text : variableKey.text + juce::String((variableKey.count - 1) / 10 + 1);
        g.drawText(text, variableKey.bounds, juce::Justification::centred, true);
    }
    for (size_t i = 0; i < colourKeys.size(); ++i)
    {
        const auto& k = colourKeys[i];
        if (! k.visible)
            continue;
        g.setColour(k.colour);
        g.fillRect(k.bounds);
        g.setColour(i == 2 ? juce::Colour(0xff808080) : lightGrey);
        g.drawText(k.text, k.bounds, juce::Justification::centred, true);
    }
    if (systemSelect->isVisible())
        systemSelect->paint(g);
}
