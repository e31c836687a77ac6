#pragma once
// The device's recorded events as its event search answers them, with the search's filters,
// and the still picture of a camera that the activity search paints on.
//
// Events lie on a fixed grid of time: one at every whole minute, of the kind and camera that
// minute gives (kinds in turn "Alarm", "VMD", "System", "GPS", "General"; cameras in turn), so a
// search, its pages and its filters always give the same rows for the same query.
#include "SimDeviceQueries.h"

#include <cstdint>
#include <string>

namespace sim
{
struct SimEvent
{
    int64_t time = 0;
    int camera = 1;
    std::string kind;    // "Alarm", "VMD", "System", "GPS", "General"
    std::string title;   // "<kind>-cam<camera>"
};

// The event of the minute that starts at t (t a multiple of 60).
SimEvent eventAt(int64_t t, int cameras);

// Whether an "/events.cgi" query names any filter ("range", "cammask", a kind mask, "text" or
// "textmask"); a plain list of the minutes around the time is answered as before.
bool isFilteredEventSearch(const std::map<std::string, std::string>& query);

// "/events.cgi": "time", "listlength" ("-N" before the time, else after it), "range" (seconds
// after the time, forward only), "cammask" (hex camera bits), "almmask", "vmdmask", "sysmask",
// "gpsmask" (each names its kind), "genmask" (hex: 0x1 alarm, 0x2 VMD, 0x8 system, any of
// 0xffff0000 general), "text" (in the title, any case) with "textmask" (hex cameras the text
// search covers). One CSV line per event in time order, 11 columns; "0,0,No matching records"
// when none matches. onlyCamera > 0: a camera behind a proxy lists its own events only.
std::string eventsCsv(const std::map<std::string, std::string>& query, int cameras, int onlyCamera);

// "/display_pic.cgi?cam=N&res=lo&fields=1&id=R": one JPEG of camera N at half size, as a plain
// file; nothing for the other forms of the path (they are streams).
std::optional<DeviceQueryReply> stillPictureReply(const std::map<std::string, std::string>& query, int width, int height, int cameras);
}
