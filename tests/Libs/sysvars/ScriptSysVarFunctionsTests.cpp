// The script built-ins over the global store, called from real scripts run by the interpreter.
#include "ScriptSysVarFunctions.h"
#include "ScriptTestSupport.h"
#include "JuceTestSupport.h"
#include "SysVarTestHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <regex>
#include <unistd.h>

using sysvartest::pumpMessages;

namespace
{
class ScriptSysVarFunctions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pumpMessages(1);
        store = std::make_unique<SysVarStoreVer2>();
        SysVarStoreVer2::setGlobalStore(store.get());
        store->addActionListener(&messages);
        install();
    }
    void TearDown() override
    {
        setScriptConsoleHandler(nullptr);
        store->removeActionListener(&messages);
        SysVarStoreVer2::setGlobalStore(nullptr);
        store = nullptr;
    }
    void install()
    {
        setScriptConsoleHandler([this](int id, ScriptBuiltinCall& call) { return handleSysVarScriptCall(id, call, environment); });
    }
    // Runs statements inside main; returns what the script printed.
    std::string run(const std::string& body, const std::string& before = {})
    {
        const auto r = scripttest::runScript(scripttest::inMain(body, before));
        EXPECT_EQ(r.error, 0) << body << "\n" << r.output;
        return r.output;
    }

    ScriptSysVarEnvironment environment;
    std::unique_ptr<SysVarStoreVer2> store;
    sysvartest::CapturingListener messages;
};

// Messages compared as JSON (keys in order), other texts as they are.
juce::StringArray normalised(const juce::StringArray& texts)
{
    juce::StringArray out;
    for (const auto& t : texts)
    {
        juce::var parsed;
        out.add(juce::JSON::parse(t, parsed).wasOk() && parsed.isObject() ? juce::JSON::toString(parsed, true) : t);
    }
    return out;
}

juce::String payloadWithData(const juce::String& data)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("data", data);
    return juce::JSON::toString(juce::var(o), true);
}
}

namespace
{
// A text of n bytes made by the script itself.
const char* const filledText = "char *filled(int n) { char *t = malloc(n + 1); memset(t, 'x', n); t[n] = 0; return t; }\n";

// Until the message thread has carried out everything the script sent.
void deliverAll(SysVarStoreVer2& store)
{
    EXPECT_TRUE(testsupport::pumpUntil([&] { return store.getScriptOutbox().numWaiting() == 0; }, 60000));
    pumpMessages(50);
}
}

TEST_F(ScriptSysVarFunctions, SettersSendMessagesThatTheMessageThreadCarriesOut)
{
    store->setVariable("Speed", "7");
    // The write is a message: the read right after it still sees the old value.
    EXPECT_EQ(run("setintsysvar(\"Speed\", 42); setfloatsysvar(\"Ratio\", 0.1); setstrsysvar(\"Name\", \"abc\");\n"
                  "printf(\"%d|%s|\", getintsysvar(\"Speed\"), getstrsysvar(\"Missing\"));"),
              "7||");
    EXPECT_TRUE(store->getVariableNames().contains("Missing")) << "a read creates the variable";
    pumpMessages(50);
    EXPECT_EQ(store->getVariable("Speed").toString(), "42");
    // Narrowed to single precision on the way: 0.1f is 0.100000001490116...
    EXPECT_NEAR(store->getVariable("Ratio").toString().getDoubleValue(), (double) 0.1f, 1e-12);
    EXPECT_NE(store->getVariable("Ratio").toString(), "0.1");
    EXPECT_EQ(store->getVariable("Name").toString(), "abc");
    EXPECT_EQ(run("printf(\"%d %.3f %s %d\", getintsysvar(\"Speed\"), getfloatsysvar(\"Ratio\"), getstrsysvar(\"Name\"),"
                  " getintsysvar(\"Name\"));"),
              "42 0.100 abc 0");
}

TEST_F(ScriptSysVarFunctions, MessagesCarryTheirKeysInOrder)
{
    environment.cameraLogin.password = "fromSettings";
    install();
    run("scriptpluginselect(\"Map\"); scriptsegmentselect(3); scriptpluginmodechange(2);\n"
        "scriptcamerachange(\"http://10.0.0.9\", 4); scriptactionmessage(\"{\\\"type\\\":\\\"X\\\"}\");\n"
        "scriptmqttpublish(\"pub\"); scriptmqttconnect(\"con\"); scriptmqttsubscribe(\"sub\");");
    pumpMessages(50);
    const juce::StringArray expected {
        R"({"type":"ScriptChange","origin":"Script","action":"pluginSelect","name":"Map"})",
        R"({"type":"ScriptChange","origin":"Script","action":"segmentSelect","seg":3})",
        R"({"type":"PluginModeChange","origin":"Script","action":"change","mode":2})",
        R"({"type":"SiteTreeChange","origin":"Script","action":"cameraselect","uId":"ScriptUser","chan":4,"lower":0,"upper":0,)"
        R"("autopop":true,"mode":"kavro","url":"http://10.0.0.9","user":"Kavro","pass":"fromSettings","title":"Camera","append":""})",
        R"({"type":"X"})", "pub", "con", "sub"
    };
    EXPECT_EQ(normalised(messages.messages), normalised(expected));
    EXPECT_EQ(ScriptCameraLogin().password, "Wanderlip") << "the default when no setting is made";
}

TEST_F(ScriptSysVarFunctions, AlarmStackKeepsAHundredDistinctAlarmsAndAnswersByModeAndIndex)
{
    for (int i = 0; i < 101; ++i)
        store->pushAlarmStackEntry("A" + juce::String(i), "{}");
    EXPECT_EQ(store->getNumAlarmStackEntries(), 100);
    EXPECT_FALSE(store->pushAlarmStackEntry("A5", "{}")) << "an id already waiting";

    // A built-in's result text lives until the same built-in runs again: one call per print.
    EXPECT_EQ(run("printf(\"%d \", scriptcountalarmstack());\n"
                  "printf(\"%s \", scriptpopalarmstack(1, \"\")); printf(\"%s \", scriptpopalarmstack(1, \"\"));\n"
                  "printf(\"%s \", scriptpopalarmstack(0, \"\")); printf(\"%s \", scriptpopalarmstack(0, \"\"));\n"
                  "printf(\"[%s] \", scriptpopalarmstackindex(1, scriptcountalarmstack()));\n"
                  "printf(\"%s \", scriptpopalarmstackindex(1, 2)); printf(\"%s \", scriptpopalarmstackindex(0, 2));\n"
                  "printf(\"[%s] \", scriptpopalarmstack(2, \"A50\")); printf(\"%d\", scriptcountalarmstack());"),
              "100 A0 A0 A0 A1 [] A4 A4 [] 96");
    pumpMessages(50);
    EXPECT_EQ(normalised(messages.messages),
              normalised({ R"({"type":"AlarmDatabase","origin":"SysVarStoreVer2","action":"remove","alm_id":"A50"})" }));
    EXPECT_EQ(store->getAlarmStackEntryAt(2, 0), "") << "mode 2 by index does nothing";
    EXPECT_EQ(store->getNumAlarmStackEntries(), 96);
}

TEST_F(ScriptSysVarFunctions, AlarmOptionsComeFromTheDataLinesOfThePayload)
{
    store->pushAlarmStackEntry("other", payloadWithData("Speed: 99"));
    store->pushAlarmStackEntry("alm1", payloadWithData("Speed : 20 km/h\rTime: 12:30:05\rNote: \"a\rb: c\"\rlonely\r"));
    struct Case { const char* option; const char* value; };
    for (const auto& c : { Case { "speed", "20 km/h" }, Case { "SPEED", "20 km/h" }, Case { "time", "12:30:05" },
                           Case { "note", "\"a\rb: c\"" }, Case { "lonely", "" }, Case { "missing", "" } })
        EXPECT_EQ(store->getAlarmStackOption("alm1", c.option), c.value) << c.option;
    EXPECT_EQ(store->getAlarmStackOption("nobody", "speed"), "");
    EXPECT_EQ(run("printf(\"%s\", scriptgetalarmstackoption(\"alm1\", \"Time\"));"), "12:30:05");
}

TEST_F(ScriptSysVarFunctions, CommandStacksReplaceByKeyAndAnswerByTarget)
{
    run("scriptcommandstackadd(\"k1\", \"tileA\", \"zoom\"); scriptcommandstackadd(\"k2\", \"tileB\", \"pan\");\n"
        "scriptcommandstackadd(\"k1\", \"tileB\", \"tilt\"); scriptcommandstackadd(\"k3\", \"tileA\", \"iris\");\n"
        "scriptdrawcommandstackadd(\"d1\", \"tileA\", \"box\");");
    EXPECT_EQ(store->getStackCommands("tileA"), juce::StringArray({ "tilt", "iris" })) << "k1 keeps its first target";
    EXPECT_EQ(store->getStackCommands("tileB"), juce::StringArray({ "pan" }));
    EXPECT_EQ(run("printf(\"%d \", scriptcommandstackcount()); scriptcommandstackremove(\"k1\"); scriptcommandstackremove(\"none\");\n"
                  "printf(\"%d \", scriptcommandstackcount()); scriptdrawcommandstackremove(\"d1\"); printf(\"%d\", scriptcommandstackcount());"),
              "3 2 2");
    EXPECT_EQ(store->getNumStackCommands(SysVarStoreVer2::CommandStack::drawCommands), 0);
    run("scriptcommandstackclear();");
    EXPECT_EQ(store->getNumStackCommands(SysVarStoreVer2::CommandStack::commands), 0);
}

// A command text past the size of a value is refused; a stack past the bytes of the script's
// values lets its oldest commands go.
TEST_F(ScriptSysVarFunctions, CommandStacksAreBoundedInBytes)
{
    const auto most = std::to_string(SysVarStoreVer2::maxValueBytes);
    run("scriptcommandstackadd(\"big\", \"tileA\", filled(" + most + " + 1)); scriptcommandstackadd(\"fits\", \"tileA\", filled(" + most + "));",
        filledText);
    EXPECT_EQ(store->getNumStackCommands(SysVarStoreVer2::CommandStack::commands), 1);
    EXPECT_EQ(store->getStackCommands("tileA")[0].length(), SysVarStoreVer2::maxValueBytes);

    constexpr int commandBytes = 30000, commands = 700;
    run("int i; char key[32]; char *c = filled(" + std::to_string(commandBytes) + ");\n"
        "for (i = 0; i < " + std::to_string(commands) + "; i++) { sprintf(key, \"k%d\", i); scriptdrawcommandstackadd(key, \"tileB\", c); }",
        filledText);
    const int kept = store->getNumStackCommands(SysVarStoreVer2::CommandStack::drawCommands);
    EXPECT_LE((size_t) kept * commandBytes, SysVarStoreVer2::maxScriptBytes);
    EXPECT_GT((size_t) (kept + 1) * (commandBytes + 10), SysVarStoreVer2::maxScriptBytes);
    EXPECT_EQ(store->getNumStackCommands(SysVarStoreVer2::CommandStack::commands), 1) << "the other stack keeps its own";
}

TEST_F(ScriptSysVarFunctions, MqttQueueIsReadOldestFirstAndBounded)
{
    EXPECT_EQ(run("printf(\"[%s] %d\", scriptmqttgetmessage(), scriptcountmqttmessages());"), "[] 0");
    store->mqttPushMessage({}, R"({"type":"MqttMessage","action":"connected","code":0})");
    store->mqttPushMessage({}, "second");
    EXPECT_EQ(run("printf(\"%d %s \", scriptcountmqttmessages(), scriptmqttgetmessage()); scriptmqttmessagesclear();"
                  " printf(\"%d\", scriptcountmqttmessages());"),
              R"(2 {"type":"MqttMessage","action":"connected","code":0} 0)");
    for (int i = 0; i < SysVarStoreVer2::maxMqttMessages + 5; ++i)
        store->mqttPushMessage({}, juce::String(i));
    EXPECT_EQ(store->getNumMqttMessages(), SysVarStoreVer2::maxMqttMessages);
    EXPECT_EQ(store->mqttGetMessage(), "5") << "the oldest go first";

    // Bounded in bytes too: of 40 messages of a megabyte the newest 32 stay, and one larger
    // than the whole queue is not kept.
    run("scriptmqttmessagesclear();");
    const auto megabyte = juce::String::repeatedString("m", 1 << 20);
    for (int i = 0; i < 40; ++i)
        store->mqttPushMessage({}, juce::String(i) + megabyte.substring(juce::String(i).length()));
    EXPECT_EQ(store->getNumMqttMessages(), 32);
    EXPECT_EQ(store->getMqttMessageBytes(), SysVarStoreVer2::maxMqttMessageBytes);
    store->mqttPushMessage({}, juce::String::repeatedString("m", (int) SysVarStoreVer2::maxMqttMessageBytes + 1));
    EXPECT_EQ(store->getNumMqttMessages(), 32);
    EXPECT_TRUE(store->mqttGetMessage().startsWith("8m"));
}

TEST_F(ScriptSysVarFunctions, LoggerAppendsWithOrWithoutAStampAndDatabaseInfoComesFromTheConsole)
{
    testsupport::TempDir dir("logger");
    environment.loggerFolder = juce::File(dir.path().string());
    environment.databaseInfo = [](const juce::String& id) { return id == "S1" ? juce::String(R"({"name":"Depot"})") : juce::String(); };
    install();
    run("logger(\"run.log\", \"one\", 0); logger(\"run.log\", \"two\\n\", 0); logger(\"run.log\", \"three\", 1);\n"
        "logger(\"no/such/folder/x.log\", \"lost\", 0);");
    const auto text = testsupport::readFile(dir.path() / "run.log");
    EXPECT_TRUE(std::regex_match(text, std::regex("onetwo\n[0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2} three"))) << text;
    // A log is its owner's alone, whatever the umask lets through.
    EXPECT_EQ(std::filesystem::status(dir.path() / "run.log").permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(loggerTimeStamp(juce::Time(2026, 0, 5, 7, 3, 9)), "5 Jan 2026 7:03:09 ");
    EXPECT_EQ(run("printf(\"%s|\", scriptgetdatabaseinfo(\"S1\")); printf(\"%s\", scriptgetdatabaseinfo(\"S2\"));"), R"({"name":"Depot"}|)");
}

namespace
{
struct RefusalCount : juce::Logger
{
    RefusalCount() { juce::Logger::setCurrentLogger(this); }
    ~RefusalCount() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { refused += message.contains("is not a file inside") ? 1 : 0; }
    std::atomic<int> refused { 0 };
};
} // namespace

TEST_F(ScriptSysVarFunctions, LoggerKeepsItsFilesInsideItsFolder)
{
    testsupport::TempDir outer("logger-outer");
    const auto folder = outer.path() / "logs";
    std::filesystem::create_directories(folder / "sub");
    environment.loggerFolder = juce::File(folder.string());
    install();
    RefusalCount log;
    const auto absolute = (outer.path() / "absolute.log").string();
    struct Case { std::string name; std::filesystem::path lands; bool written; };
    for (const auto& c : { Case { "../escape.log", outer.path() / "escape.log", false },
                           Case { "sub/../../climb.log", outer.path() / "climb.log", false },
                           Case { absolute, absolute, false },
                           Case { "..", outer.path(), false },
                           Case { "", folder, false },
                           Case { "sub/inside.log", folder / "sub" / "inside.log", true },
                           Case { "sub/../back.log", folder / "back.log", true } })
    {
        run("logger(\"" + c.name + "\", \"x\", 0);");
        if (c.written)
            EXPECT_EQ(testsupport::readFile(c.lands), "x") << c.name;
        else
            EXPECT_FALSE(std::filesystem::is_regular_file(c.lands)) << c.name;
    }
    EXPECT_EQ(log.refused.load(), 5);
}

TEST_F(ScriptSysVarFunctions, ScriptOutputShowsTheLastHundredTexts)
{
    GlobalScriptOutputSink sink;
    setScriptOutputSink(&sink);
    for (int i = 0; i < 105; ++i)
        scriptOutputText(("<" + std::to_string(i) + ">").c_str());
    setScriptOutputSink(nullptr);
    pumpMessages(100);
    const auto shown = store->getVariable("Script Output").toString();
    EXPECT_TRUE(shown.startsWith("<5><6>")) << shown.substring(0, 40);
    EXPECT_TRUE(shown.endsWith("<104>"));
    EXPECT_EQ(getScriptOutputHistory().size(), 100);
}


// A script writing and reading names of its own in a loop makes no more variables than scripts
// may; the names it made still take writes, reads of new names make nothing, and the log says
// what was refused.
TEST_F(ScriptSysVarFunctions, ScriptsMakeNoMoreVariablesThanTheirBound)
{
    testsupport::LogLines log;
    const int limit = SysVarStoreVer2::maxScriptVariables;
    run("int i; char name[32];\n"
        "for (i = 0; i < " + std::to_string(limit + 50) + "; i++) { sprintf(name, \"w%d\", i); setintsysvar(name, i); }");
    deliverAll(*store);
    EXPECT_EQ(store->getNumVariables(), limit);
    EXPECT_EQ(store->getVariable("w" + juce::String(limit - 1)).toString(), juce::String(limit - 1));
    EXPECT_FALSE(store->getVariableNames().contains("w" + juce::String(limit)));

    EXPECT_EQ(run("printf(\"%d [%s] \", getintsysvar(\"r1\"), getstrsysvar(\"r2\")); setintsysvar(\"w5\", -5);\n"
                  "printf(\"%d\", strstr(getstrsysvar(\"Internal Variables\"), \"more variables from entry\") != 0);"),
              "0 [] 1") << "the dump a script reads is made for it, and bounded";
    deliverAll(*store);
    EXPECT_EQ(store->getNumVariables(), limit);
    EXPECT_EQ(store->getVariable("w5").toString(), "-5");
    const int lines = log.count("scripts may make at most " + juce::String(limit) + " variables");
    EXPECT_GE(lines, 1);
    EXPECT_LT(lines, 10) << "not a line for each of the refusals";

    // A variable removed makes room for another.
    store->removeVariable("w0");
    run("getintsysvar(\"r3\");");
    EXPECT_TRUE(store->getVariableNames().contains("r3"));
}

// Names, values and messages past their bounds go nowhere and are logged; those at the bound
// arrive whole.
TEST_F(ScriptSysVarFunctions, NamesValuesAndMessagesPastTheirSizeAreRefused)
{
    testsupport::LogLines log;
    const auto value = std::to_string(SysVarStoreVer2::maxValueBytes), name = std::to_string(SysVarStoreVer2::maxNameBytes),
               message = std::to_string(SysVarStoreVer2::maxScriptMessageBytes);
    run("setstrsysvar(\"big\", filled(" + value + " + 1)); setstrsysvar(\"fits\", filled(" + value + "));\n"
        "setintsysvar(filled(" + name + " + 1), 1); setintsysvar(filled(" + name + "), 2); getintsysvar(filled(" + name + " + 2));\n"
        "scriptactionmessage(filled(" + message + " + 1)); scriptactionmessage(filled(" + message + "));\n"
        "scriptmqttpublish(filled(" + message + " + 1)); scriptpluginselect(filled(" + message + "));",
        filledText);
    deliverAll(*store);
    EXPECT_EQ(store->getVariableNames(), juce::StringArray(juce::String("fits"), juce::String::repeatedString("x", SysVarStoreVer2::maxNameBytes)));
    EXPECT_EQ(store->getVariable("fits").toString().length(), SysVarStoreVer2::maxValueBytes);
    juce::StringArray sent;
    for (const auto& m : messages.messages)
        if (! m.contains("\"setValue\""))
            sent.add(m);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], juce::String::repeatedString("x", SysVarStoreVer2::maxScriptMessageBytes));
    for (const auto& line : { std::string("Script: variable <xxxx"),
                              "Script: value of " + std::to_string(SysVarStoreVer2::maxValueBytes + 1) + " bytes for <big> refused",
                              "Script: message of " + std::to_string(SysVarStoreVer2::maxScriptMessageBytes + 1) + " bytes not sent" })
        EXPECT_EQ(log.count(line), 1) << line << "\n" << log.all().getLastCharacters(3000);
}

// The values scripts set are bounded together: past the bound a new or larger value is refused,
// and a value made smaller makes room again.
TEST_F(ScriptSysVarFunctions, TheValuesScriptsSetAreBoundedTogether)
{
    constexpr int valueBytes = 30000, values = 600;
    const int fit = (int) (SysVarStoreVer2::maxScriptBytes / valueBytes);
    ASSERT_LT(fit, values);
    const auto write = [](const std::string& name) { return "setstrsysvar(\"" + name + "\", filled(30000));\n"; };
    run("int i; char name[32]; char *v = filled(" + std::to_string(valueBytes) + ");\n"
        "for (i = 0; i < " + std::to_string(values) + "; i++) { sprintf(name, \"v%d\", i); setstrsysvar(name, v); }",
        filledText);
    deliverAll(*store);
    EXPECT_EQ(store->getNumVariables(), fit);
    EXPECT_EQ(store->getVariable("v" + juce::String(fit - 1)).toString().length(), valueBytes);
    const auto next = "v" + std::to_string(fit);
    EXPECT_FALSE(store->getVariableNames().contains(next));

    // A value made smaller makes room for another.
    run(write(next) + "setstrsysvar(\"v0\", \"short\");", filledText);
    deliverAll(*store);
    EXPECT_FALSE(store->getVariableNames().contains(next));
    EXPECT_EQ(store->getVariable("v0").toString(), "short");
    run(write(next), filledText);
    deliverAll(*store);
    EXPECT_EQ(store->getVariable(next).toString().length(), valueBytes);
}

namespace
{
// A script run on a thread of its own, as the console runs its scripts.
class ScriptThread : public juce::Thread
{
public:
    explicit ScriptThread(std::string text) : juce::Thread("Script"), source(std::move(text)) {}
    ~ScriptThread() override { stopThread(20000); }
    void run() override
    {
        CollectingOutputSink sink;
        ScriptRunOptions options;
        options.output = &sink;
        options.stopFlag = &stop;
        options.writeDump = false;
        options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
        options.scriptsFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
        error = RunScriptText(source.data(), (int) source.size(), "t.c", options);
    }
    std::atomic<bool> stop { false };
    std::atomic<int> error { -1 };

private:
    std::string source;
};

// A part of the console listening on the global store: it reads every message it is sent.
struct ReadingListener : juce::ActionListener
{
    void actionListenerCallback(const juce::String& message) override
    {
        if (juce::JSON::parse(message).isObject())
            ++objects;
    }
    int objects = 0;
};
}

// A script that writes a variable and sends action messages in tight loops: the message loop
// keeps running, the variable ends at its last value, every action message arrives in order,
// and the script waits for the message thread rather than burying it under posted messages.
TEST_F(ScriptSysVarFunctions, AFloodFromAScriptThreadNeitherHoldsTheMessageLoopNorLosesTheLastWrite)
{
    constexpr int writes = 200000, actions = 20000;
    ScriptThread script(scripttest::inMain("int i;\n"
                                           "for (i = 0; i < " + std::to_string(writes) + "; i++) { setintsysvar(\"Counter\", i); }\n"
                                           "for (i = 0; i < " + std::to_string(actions) + "; i++) { scriptactionmessage(\"flood\"); }\n"
                                           "setintsysvar(\"Done\", 1);"));
    // The console's panels, views and plug-ins each hear the global store.
    std::vector<std::unique_ptr<ReadingListener>> parts(12);
    for (auto& part : parts)
        store->addActionListener((part = std::make_unique<ReadingListener>()).get());
    testsupport::LatenessProbe probe;
    script.startThread();
    const auto done = [&] { return ! script.isThreadRunning() && store->getVariable("Done").toString() == "1"; };
    EXPECT_TRUE(testsupport::pumpUntil(done, 120000));
    pumpMessages(50);
    EXPECT_TRUE(probe.waits().within(testsupport::bulkWorkLatenessLimitMs, testsupport::wallWaitLimitMs)) << probe.waits();
    EXPECT_EQ(script.error.load(), 0);
    EXPECT_EQ(store->getVariable("Counter").toString(), juce::String(writes - 1));
    EXPECT_EQ(messages.messages.size() - messages.messages.indexOf("flood"), actions + 1) << "the floods, then the last write";
    EXPECT_EQ(messages.messages.indexOf("flood") + actions, messages.messages.size() - 1);
    EXPECT_TRUE(messages.messages[messages.messages.size() - 1].contains("\"Done\""));
    for (auto& part : parts)
        store->removeActionListener(part.get());
}

// A script waiting for room while nobody takes its messages still stops when its thread is
// asked to, as at the console's end.
TEST_F(ScriptSysVarFunctions, AScriptWaitingForTheMessageThreadStopsWhenAsked)
{
    ScriptThread script(scripttest::inMain("while (1) { scriptactionmessage(\"again\"); }"));
    script.startThread();
    const auto full = [&] { return store->getScriptOutbox().numWaiting() >= ScriptMessageOutbox::maxWaiting; };
    for (int i = 0; i < 2000 && ! full(); ++i)
        juce::Thread::sleep(10);
    ASSERT_TRUE(full());
    EXPECT_TRUE(script.isThreadRunning());
    script.stop = true;
    EXPECT_TRUE(script.stopThread(20000));
    EXPECT_EQ(store->getScriptOutbox().numWaiting(), ScriptMessageOutbox::maxWaiting) << "nothing taken meanwhile";
}

// The message thread takes a script's messages one small batch per turn of its event loop: the
// loop's other descriptors (the window's X connection, the quit signal's pipe) are read between
// two batches, however many messages wait, and a batch of large messages holds one.
TEST(ScriptMessageOutbox, TheEventLoopTurnsBetweenSmallBatches)
{
    pumpMessages(1);
    struct Case
    {
        int bytes;
        int mostBetweenTurns;   // one batch on either side of the descriptor's own callback
    };
    for (const auto c : { Case { 1, 2 * ScriptMessageOutbox::batchSize }, Case { 40 * 1024, 2 } })
    {
        SCOPED_TRACE(c.bytes);
        // As the X connection is: every message delivered makes the descriptor readable, as if
        // an event came with each.
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
        int delivered = 0, turns = 0, deliveredAtTurn = 0, mostBetween = 0;
        ScriptMessageOutbox outbox([&](const juce::String&) {
            ++delivered;
            [[maybe_unused]] const auto written = ::write(pipe[1], "e", 1);
        });
        juce::LinuxEventLoop::registerFdCallback(pipe[0], [&](int fd) {
            char buffer[256];
            while (::read(fd, buffer, sizeof buffer) > 0) {}
            ++turns;
            mostBetween = std::max(mostBetween, delivered - deliveredAtTurn);
            deliveredAtTurn = delivered;
        });
        // Posted from the message thread, which never waits: all of them wait at once.
        constexpr int total = 2000;
        const auto text = juce::String::repeatedString("m", c.bytes);
        for (int i = 0; i < total; ++i)
            outbox.post(text);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return delivered == total; }, 60000)) << delivered;
        pumpMessages(20);
        juce::LinuxEventLoop::unregisterFdCallback(pipe[0]);
        ::close(pipe[0]);
        ::close(pipe[1]);
        EXPECT_LE(mostBetween, c.mostBetweenTurns) << turns << " turns";
        EXPECT_GE(turns, total / c.mostBetweenTurns);
    }
}

// A script slower than the message thread finds the queue empty at each message and sends the
// next while the console's parts still work on the last: the loop's other descriptors are read
// between any two of its messages all the same.
TEST(ScriptMessageOutbox, TheEventLoopTurnsBetweenTheMessagesOfASlowSender)
{
    pumpMessages(1);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
    std::atomic<int> delivered { 0 };
    int turns = 0, deliveredAtTurn = 0, mostBetween = 0;
    ScriptMessageOutbox outbox([&](const juce::String&) {
        ++delivered;
        [[maybe_unused]] const auto written = ::write(pipe[1], "e", 1);
        // What the console's parts do with the message, in the framework's queue.
        juce::MessageManager::callAsync([] { juce::Thread::sleep(1); });
    });
    juce::LinuxEventLoop::registerFdCallback(pipe[0], [&](int fd) {
        char buffer[256];
        while (::read(fd, buffer, sizeof buffer) > 0) {}
        ++turns;
        mostBetween = std::max(mostBetween, delivered.load() - deliveredAtTurn);
        deliveredAtTurn = delivered.load();
    });
    constexpr int total = 300;
    struct Sender : juce::Thread
    {
        Sender(ScriptMessageOutbox& o, std::atomic<int>& d) : juce::Thread("Script"), outbox(o), delivered(d) {}
        void run() override
        {
            for (int i = 0; i < total && ! threadShouldExit(); ++i)
            {
                while (delivered.load() < i && ! threadShouldExit())
                    juce::Thread::yield();
                outbox.post("m");
            }
        }
        ScriptMessageOutbox& outbox;
        std::atomic<int>& delivered;
    } sender(outbox, delivered);
    sender.startThread();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return delivered.load() == total; }, 60000)) << delivered.load();
    sender.stopThread(5000);
    pumpMessages(20);
    juce::LinuxEventLoop::unregisterFdCallback(pipe[0]);
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_LE(mostBetween, 2) << turns << " turns";
}
