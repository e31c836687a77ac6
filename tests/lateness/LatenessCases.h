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
    double largestGapMs = 0.0;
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

// The limit the tests hold every case to: far above a healthy loop on a loaded machine, far
// below any wait for a device's time-out.
constexpr double largestGapLimitMs = 1000.0;
}
