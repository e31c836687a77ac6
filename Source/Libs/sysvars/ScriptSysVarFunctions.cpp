#include "ScriptSysVarFunctions.h"
#include "FileWrite.h"
#include "Logging.h"
#include "UserFolders.h"

#include <cstring>

namespace
{
juce::DynamicObject* scriptMessage(const char* type, const char* action)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", type);
    object->setProperty("origin", "Script");
    object->setProperty("action", action);
    return object;
}

// Every part of the console reads each message a script sends: one too large for that is not
// sent, and the log says so.
void sendScriptMessage(const juce::String& text)
{
    auto* store = SysVarStoreVer2::getGlobalStore();
    if (store == nullptr)
        return;
    if (const auto bytes = text.getNumBytesAsUTF8(); bytes > (size_t) SysVarStoreVer2::maxScriptMessageBytes)
    {
        store->logScriptRefusal(SysVarStoreVer2::Refusal::messageTooLarge, text, bytes);
        return;
    }
    store->postFromScript(text);
}

void send(juce::DynamicObject* object)
{
    sendScriptMessage(juce::JSON::toString(juce::var(object), true));
}

// checked: a script's own write, which the store's bounds apply to; the console's own "Script
// Output" is bounded by its history instead.
void sendSetValue(const juce::String& name, const juce::var& value, bool checked = true)
{
    auto* store = SysVarStoreVer2::getGlobalStore();
    if (store == nullptr)
        return;
    // Refused here already, so that a script writing in a loop does not send the message
    // thread what it would refuse; the message thread checks again when it writes.
    if (checked)
    {
        const auto bytes = SysVarStoreVer2::valueBytes(value);
        if (const auto refusal = store->checkScriptWrite(name, bytes); refusal != SysVarStoreVer2::Refusal::none)
        {
            store->logScriptRefusal(refusal, name, bytes);
            return;
        }
    }
    auto* m = scriptMessage("ScriptChange", "setValue");
    const juce::var message(m);
    m->setProperty("name", name);
    m->setProperty("value", value);
    // A write still waiting for the message thread is replaced by this one: a script setting a
    // variable in a loop sends the message thread its latest value, not every value.
    store->postFromScript(juce::JSON::toString(message, true), "setValue:" + name);
}

// Reads never change a value; a missing variable is created with the empty text while scripts
// may make more. "Internal Variables" is kept up to date only while something shows it, so a
// script reading it gets the dump made now.
juce::var readVariable(const juce::String& name)
{
    auto* store = SysVarStoreVer2::getGlobalStore();
    if (store == nullptr)
        return juce::String();
    if (name == SysVarStoreVer2::internalVariablesName)
        return store->dumpVariables(2);
    return store->getVariableValueForScript(name);
}

void appendToLog(const juce::File& folder, const juce::String& fileName, const juce::String& text, bool stamp)
{
    // A script names files relative to the folder, never outside it: an absolute name, "~" or a
    // "../" that climbs out would let a script write wherever the console may.
    const auto file = folder.getChildFile(fileName);
    if (fileName.isEmpty() || ! file.isAChildOf(folder))
    {
        logPrintf("logger: %s is not a file inside %s; nothing written", fileName.toRawUTF8(),
                  folder.getFullPathName().toRawUTF8());
        return;
    }
    // Log files are the user's like the console's own: readable by their owner alone.
    const auto line = (stamp ? loggerTimeStamp(juce::Time::getCurrentTime()) : juce::String()) + text;
    const auto* bytes = line.toRawUTF8();
    if (appendToFile(file, bytes, std::strlen(bytes), ownerOnlyFileMode).failed())
        logPrintf("logger: cannot open %s for appending", file.getFullPathName().toRawUTF8());
}

constexpr const char* scriptUserName = "ScriptUser";
}

juce::String loggerTimeStamp(const juce::Time& time)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    return juce::String(time.getDayOfMonth()) + " " + months[time.getMonth()] + " " + juce::String(time.getYear()) + " "
           + juce::String(time.getHours()) + ":" + juce::String(time.getMinutes()).paddedLeft('0', 2) + ":"
           + juce::String(time.getSeconds()).paddedLeft('0', 2) + " ";
}

bool handleSysVarScriptCall(int id, ScriptBuiltinCall& call, const ScriptSysVarEnvironment& environment)
{
    auto* store = SysVarStoreVer2::getGlobalStore();
    using Stack = SysVarStoreVer2::CommandStack;
    switch (id)
    {
        case 8: case 13: case 16: case 17:   // action message, MQTT connect/publish/subscribe: the text as it is
            sendScriptMessage(call.textArg(0));
            break;
        case 9:
            call.returnInt(store != nullptr ? store->getNumAlarmStackEntries() : 0);
            break;
        case 10:
            call.returnInt(store != nullptr ? store->getNumMqttMessages() : 0);
            break;
        case 11:
            call.returnText(store != nullptr ? store->getAlarmStackOption(call.textArg(0), call.textArg(1)) : juce::String());
            break;
        case 12:
            call.returnText(environment.databaseInfo ? environment.databaseInfo(call.textArg(0)) : juce::String());
            break;
        case 14:
            call.returnText(store != nullptr ? store->mqttGetMessage() : juce::String());
            break;
        case 15:
            if (store != nullptr)
                store->mqttClearMessages();
            break;
        case 18:
        {
            auto* m = scriptMessage("PluginModeChange", "change");
            m->setProperty("mode", call.intArg(0));
            send(m);
            break;
        }
        case 19:
        {
            auto* m = scriptMessage("ScriptChange", "pluginSelect");
            m->setProperty("name", call.textArg(0));
            send(m);
            break;
        }
        case 20:
            call.returnText(store != nullptr ? store->getAlarmStackEntry(call.intArg(0), call.textArg(1)) : juce::String());
            break;
        case 21:
            call.returnText(store != nullptr ? store->getAlarmStackEntryAt(call.intArg(0), call.intArg(1)) : juce::String());
            break;
        case 22:
        {
            auto* m = scriptMessage("ScriptChange", "segmentSelect");
            m->setProperty("seg", call.intArg(0));
            send(m);
            break;
        }
        case 23:
            logPrintf("%s", call.textArg(0).toRawUTF8());
            break;
        case 24:
        {
            auto* m = scriptMessage("SiteTreeChange", "cameraselect");
            m->setProperty("uId", scriptUserName);
            m->setProperty("chan", call.intArg(1));
            m->setProperty("lower", 0);
            m->setProperty("upper", 0);
            m->setProperty("autopop", true);
            m->setProperty("mode", "kavro");
            m->setProperty("url", call.textArg(0));
            m->setProperty("user", environment.cameraLogin.user);
            m->setProperty("pass", environment.cameraLogin.password);
            m->setProperty("title", "Camera");
            m->setProperty("append", juce::String());
            send(m);
            break;
        }
        case 26:
            call.returnDouble((double) (float) (double) readVariable(call.textArg(0)));
            break;
        case 27:
            sendSetValue(call.textArg(0), (double) (float) call.doubleArg(1));
            break;
        case 28:
            call.returnInt((int) readVariable(call.textArg(0)));
            break;
        case 29:
            sendSetValue(call.textArg(0), call.intArg(1));
            break;
        case 30:
            call.returnText(readVariable(call.textArg(0)).toString());
            break;
        case 31:
            sendSetValue(call.textArg(0), call.textArg(1));
            break;
        case 69:
            appendToLog(environment.loggerFolder != juce::File() ? environment.loggerFolder : getUserFolder(),
                        call.textArg(0), call.textArg(1), call.intArg(2) != 0);
            break;
        case 302: case 305:
            if (store != nullptr)
                store->commandStackAdd(id == 305 ? Stack::commands : Stack::drawCommands, call.textArg(0), call.textArg(1),
                                       call.textArg(2));
            break;
        case 303: case 306:
            if (store != nullptr)
                store->commandStackClear(id == 306 ? Stack::commands : Stack::drawCommands);
            break;
        case 304: case 308:
            if (store != nullptr)
                store->commandStackRemove(id == 308 ? Stack::commands : Stack::drawCommands, call.textArg(0));
            break;
        case 307:
            call.returnInt(store != nullptr ? store->getNumStackCommands(Stack::commands) : 0);
            break;
        default:
            return false;
    }
    return true;
}

void GlobalScriptOutputSink::scriptOutputLine(const juce::String&)
{
    sendSetValue(SysVarStoreVer2::scriptOutputName, getScriptOutputHistory().joinIntoString(""), false);
}
