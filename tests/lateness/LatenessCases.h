#pragma once
// Cases that hold the console's parts against a device that accepts connections and never
// answers, while a probe notes how late the message loop runs. Each case drives the real part
// the way an operator would (restore, click, Ok, close) and checks that the requests reached the
// silent device, so that a case cannot pass without doing its work. The tests hold every case
// to a limit; the benchmark reports each case's figure.
#include "JuceIncludes.h"
#include "TestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SiteDatabase;

namespace lateness
{
struct Result
{
    testsupport::Waits gaps;   // the message loop's longest gaps while the case ran
    std::string failure;   // the sign that did not show; empty when the case ran through
};

// What every case runs in: a home folder of its own, the framework, a silent device and a
// site database whose sites all name it.
class Environment
{
public:
    Environment();
    ~Environment();

    testsupport::SilentDevice& device() { return *silent; }
    SiteDatabase& database() { return *db; }
    const std::filesystem::path& home() const { return homeDir.path(); }

private:
    testsupport::TempDir homeDir { "lateness" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<testsupport::SilentDevice> silent;
    std::unique_ptr<SiteDatabase> db;
};

struct Case
{
    const char* name;
    std::function<Result(Environment&)> run;
};
const std::vector<Case>& cases();
// For the test's messages.
inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The limits the tests hold every case to, in any one gap of the message loop: the time the
// message thread ran (some tens of milliseconds in a release build), the time it was blocked
// (about the timer's period while the loop waits for its next event, on a loaded machine too;
// a part that waits for the worker of a silent device's transfer is blocked for 200 ms at the
// least, the moment a cancelled transfer takes to end, and for the device's time-out at worst),
// and the gap's wall-clock time, which a loaded machine stretches.
constexpr double busyGapLimitMs = 1000.0;
constexpr double blockedGapLimitMs = 100.0;
}
