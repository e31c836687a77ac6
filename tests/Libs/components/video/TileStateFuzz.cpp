// A layout's tile object from outside: read into the tile's options, written back and read
// again, and every record the tile builds from it. Reading what was written must give the same
// options, and nothing may crash or hang.
#include <TileMessages.h>
#include <TileState.h>
#include <Utilities.h>
#include <cstdint>
#include <cstdlib>

namespace
{
bool sameOptions (const tile::TileOptions& a, const tile::TileOptions& b)
{
    return a.layoutMode == b.layoutMode && a.resolution == b.resolution && a.append == b.append && a.preserve == b.preserve
        && a.thermopileHigh == b.thermopileHigh && a.thermopileLow == b.thermopileLow && a.smokeExclude == b.smokeExclude
        && a.smokeSelected == b.smokeSelected && a.smokeEroded == b.smokeEroded && a.smokeOverlay == b.smokeOverlay
        && a.thermopile == b.thermopile && a.scaldraOverlays == b.scaldraOverlays && a.displayAct == b.displayAct
        && a.displayVmd == b.displayVmd && a.displayVsd == b.displayVsd && a.displayTxtInImg == b.displayTxtInImg
        && a.displayTimedateOverlays == b.displayTimedateOverlays && a.displayCameraDirectionArrows == b.displayCameraDirectionArrows
        && a.resetEZoom == b.resetEZoom;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Read as the layout document reads a file: bytes through the UTF-8 repair, then the reader
    // for outside JSON.
    const auto text = textFromBytes (data, size);
    juce::var state;
    if (parseUntrustedJson (text, state).failed())
        return 0;

    tile::TileOptions options;
    const auto result = tile::readTileState (state, options);
    if (options.layoutMode < 0 || options.layoutMode >= tile::numLayouts)
        std::abort();

    auto written = juce::var (new juce::DynamicObject());
    tile::writeTileState (options, written);
    const auto reparsed = parseUntrustedJson (juce::JSON::toString (written));
    tile::TileOptions again;
    tile::readTileState (reparsed, again);
    if (! sameOptions (options, again))
        std::abort();

    std::array<juce::var, tile::maxSegments> entries;
    if (const auto* list = options.savedConnectionDetails["cameraList"].getArray())
        for (int i = 0; i < list->size() && i < tile::maxSegments; ++i)
            entries[(size_t) i] = list->getReference (i);
    tile::buildStoredConnections (options.layoutMode, options.resolution, entries);
    tile::buildCameraGroupOnLoad (options.savedConnectionDetails, tile::taggedPid (result.pid, 1));
    juce::uint64 mask = 0;
    tile::buildSequenceMask (state["site_id"].toString(), tile::segmentCount (options.layoutMode), entries, mask);
    tile::routeMessage (state, result.pid, 1);
    tile::applyDisplayOptions (state, options);
    tile::replyCameras (state);
    return 0;
}
