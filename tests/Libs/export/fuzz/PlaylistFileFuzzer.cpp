// Arbitrary bytes as a playlist file: read, opened into a playlist, planned for download and
// written back.
#include "PlaylistDownload.h"
#include "PlaylistFile.h"
#include "PlaylistModel.h"

// Returns 0 on each path, as libFuzzer expects; a failure shows only as a crash or a sanitizer
// report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::var list;
    if (PlaylistFile::parseBytes(data, size, list).failed())
        return 0;
    PlaylistModel model([](const juce::var&) {});
    auto* open = new juce::DynamicObject();
    open->setProperty("type", "PlaylistChange");
    open->setProperty("action", "open_playlist");
    open->setProperty("list", list);
    model.handleMessage(juce::var(open));
    for (int row = 0; row < model.size(); ++row)
        model.sendPlaylistSelect(row);

    auto* archive = new juce::DynamicObject();
    // The plan takes its list back out of the model, not from the parse, so build and toText run
    // on what open_playlist and the row selections left there.
    archive->setProperty("list", model.getList());
    PlaylistDownloadPlan plan;
    plan.build(juce::var(archive), "/nonexistent");
    (void) PlaylistFile::toText(plan.entries);
    return 0;
}
