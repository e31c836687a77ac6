#pragma once
// The simulator as a hardware decoder of either generation.
//
// First generation: "/variable.cgi?variable=NAME" answers the decoder's own variables (the
// configuration, its layout names, "last_seg_display_time") in the decoder's five-line form,
// and "/blank.var?" takes window assignments: "layouts[output]=index" and
// "connections[window]=\"stream url\"" (an empty pair empties the window; one key may list
// sixteen empty pairs).
// HD: "POST /console_control.cgi" carries out the UI messages a console forwards (display mode,
// active window, camera selection, display options, disconnect) and "/console_layout.cgi" gives
// the resulting layout as JSON.
// "/sim/decoder" (control) answers the whole state as JSON; "/sim/decoder/variable?name=&value="
// changes a first-generation variable; "/sim/decoder/layout" (body: JSON) replaces the HD layout.
#include "SimDeviceQueries.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sim
{
class SimDecoders
{
public:
    SimDecoders();
    ~SimDecoders();

    // The reply of a decoder path; nothing for the paths a decoder does not answer.
    std::optional<DeviceQueryReply> reply(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                                          const std::string& body);
    // "/sim/decoder..." control paths; nothing for other control paths.
    std::optional<DeviceQueryReply> control(const std::string& path, const std::map<std::string, std::string>& query, const std::string& body);
    void reset();

    struct State;

private:
    std::unique_ptr<State> state;
};
}
