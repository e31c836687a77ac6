/*
 * Hosts the tile owner inside a scrolling viewport, draws it through one OpenGL context and runs
 * the screen capture, playlist capture and snapshot. The render thread polls the tiles each frame
 * and feeds the pictures to the recorder; whatever it finds (tiles to repaint or delete, failures,
 * streams to restart) is queued under repaintLock and carried out by handleAsyncUpdate on the
 * message thread. Commands arrive as JSON text in actionListenerCallback, which sets the file name
 * first and only then starts a capture or asks for a snapshot. captureLock guards the recorder and
 * the file name, which both threads use.
 */
#include "ViewportComponent.h"
#include <algorithm>
#include "CaptureRecorder.h"
#include "FileWrite.h"
#include "Logging.h"
#include "PaddedRows.h"
#include "UserFolders.h"
#include "Utilities.h"
#include "VideoObject.h"
#include "VideoTextureInfo.h"
#include "DesktopDialogs.h"

namespace
{
// Empty until setFileChoice fills it. One static serves all viewports, and while it is set
// chooseFile takes its answer in place of a dialog.
ViewportComponent::FileChoice& fileChoice()
{
    static ViewportComponent::FileChoice choice;
    return choice;
}

// While this is empty, capture and snapshot failures are shown in an alert box instead.
ViewportComponent::ProblemReport& problemReport()
{
    static ViewportComponent::ProblemReport report;
    return report;
}

constexpr int captureFramesPerSecond = 30;
// captureFrame starts the recorder once no more than the slack is left of the delay, so recording
// begins about 50 ms after startCapture. Started at 1000 the target is 1100: a frame at 1040 (60
// left) waits, a frame at 1050 (50 left) starts.
constexpr juce::uint32 captureStartDelayMs = 100;
constexpr juce::uint32 captureStartSlackMs = 50;
// Size of the ring that frameRendered fills; from then on each new record overwrites the oldest.
constexpr size_t keptFrameRecords = 4096;
} // namespace

//==============================================================================
ViewportRenderer::ViewportRenderer(ViewportComponent& owner) : viewport(owner) {}

// The recorder is stopped under the lock, so that no audio block is being queued into it while it
// goes.
ViewportRenderer::~ViewportRenderer()
{
    std::lock_guard<std::mutex> guard(captureLock);
    if (captureThread != nullptr)
        captureThread->stopRecording();
    captureThread = nullptr;
}

void ViewportRenderer::newOpenGLContextCreated()
{
    logPrintf("newOpenGLContextCreated");
    viewport.logOpenGlVersion();
    const auto* renderer = reinterpret_cast<const char*>(juce::gl::glGetString(juce::gl::GL_RENDERER));
    // Decided anew for each context, since glGetString answers only for the context that is
    // current.
    videotexture::softwareRasteriser = videotexture::isSoftwareRenderer(renderer);
    if (videotexture::softwareRasteriser.load())
        logPrintf("OpenGL renderer %s draws in software: pictures are converted for the size they are shown at", renderer);
    // A context made after one closed (the window was made anew: kiosk mode, a title-bar
    // change) finds the tiles' streams stopped with their textures.
    if (tilesStopped.exchange(false))
        viewport.requestTileRestart();
}

// One poll of the tiles per frame. It stops the streams of removed tiles and lets the others bring
// their pictures up to date, but deletes and repaints nothing itself: both are handed to the
// message thread through requestRepaint.
void ViewportRenderer::renderOpenGL()
{
    // Nothing is drawn here: the context lays the tiles' picture over black itself (see
    // componentsCoverTheFrame), so where no tile paints (a layout without tiles, a tile just
    // removed) the screen is black, not the last frame's pixels.
    auto& manager = viewport.getPluginManager();
    // While the message thread deletes removed items the poll waits for the next frame.
    const juce::ScopedTryLock pass(manager.getPassLock());
    if (! pass.isLocked())
        return;
    bool purge = false;
    std::vector<VideoComponents*> updated;
    const auto tiles = manager.getTilesSnapshot();
    // Tiles deleted since the last pass are forgotten (their addresses may come back).
    stoppedRemovedTiles.erase(std::remove_if(stoppedRemovedTiles.begin(), stoppedRemovedTiles.end(),
                                             [&](VideoComponents* t) { return std::find(tiles.begin(), tiles.end(), t) == tiles.end(); }),
                              stoppedRemovedTiles.end());
    for (auto* tile : tiles)
    {
        if (tile->isRemoved())
        {
            purge = true;
            // A removed tile may turn up in several passes before the message thread deletes it.
            // Its streams are stopped once, while the purge is asked for in each pass until the
            // tile is gone.
            if (std::find(stoppedRemovedTiles.begin(), stoppedRemovedTiles.end(), tile) == stoppedRemovedTiles.end())
            {
                tile->stopAllSources();
                stoppedRemovedTiles.push_back(tile);
            }
        }
        else if (tile->updateSources())
            updated.push_back(tile);
    }
    // The manager can hold removed items although no tile in this snapshot is flagged; they need
    // the purge too.
    if (! purge && manager.hasRemovedItems())
        purge = true;
    if (purge || ! updated.empty())
        viewport.requestRepaint(updated, purge);
}

// Only arms the capture. The recorder is made by captureFrame, where the size of the picture is
// known. stopRequested must be cleared, or captureFrame would skip the start and go straight to
// its ending branch.
void ViewportRenderer::startCapture()
{
    captureActive = true;
    stopRequested = false;
    startTimeMs = juce::Time::getMillisecondCounter() + captureStartDelayMs;
}

// The one name serves captures and snapshots alike: captureFrame reads it when the recorder
// starts, saveSnapshot when the picture is taken.
void ViewportRenderer::setFileName(const juce::String& name)
{
    std::lock_guard<std::mutex> guard(captureLock);
    fileName = name;
}

juce::String ViewportRenderer::getFileName() const
{
    std::lock_guard<std::mutex> guard(captureLock);
    return fileName;
}

// Still false during the delay after startCapture, because the recorder does not exist until
// captureFrame has started it.
bool ViewportRenderer::isRecording() const
{
    std::lock_guard<std::mutex> guard(captureLock);
    return captureThread != nullptr;
}

// The recorder's converter reads past the last row of what the context reads back.
static_assert(juce::OpenGLRenderer::readBackSpareBytes >= PaddedRows::readSlack);

// Takes a frame through one of three stages: start the recorder when its time has come, queue the
// frame, or end the recording after a stop or a write error. Returns the recorder's answer for a
// queued frame and false in every other case.
bool ViewportRenderer::captureFrame(std::unique_ptr<juce::uint8[]>& pixels, juce::Rectangle<int> area)
{
    std::unique_lock<std::mutex> guard(captureLock);
    if (captureThread == nullptr && ! stopRequested)
    {
        const auto start = startTimeMs.load();
        // The signed difference keeps the comparison right when the 32-bit millisecond counter
        // wraps between startCapture and this frame.
        const auto now = juce::Time::getMillisecondCounter();
        // The start lies ahead while (start - now) is a small positive span.
        if (start != 0 && (juce::int32) (start - now) > (juce::int32) captureStartSlackMs)
            return false;
        startTimeMs = 0;
        // Held locally until it has started, so that isRecording and queueAudio never meet a
        // recorder that failed to start.
        auto thread = std::make_unique<CaptureThreadObject>();
        if (thread->startRecording(fileName, area.getWidth(), area.getHeight(), captureAudio, captureFramesPerSecond))
        {
            // A copy of its own, because setCaptureState clears fileName on a stop, before a late
            // write error can be reported under that name.
            recordingFile = fileName;
            thread->setAudioEnabled(captureAudio);
            captureThread = std::move(thread);
        }
        else
        {
            // Nothing records: the control that asked hears it and the capture goes back to idle.
            // Idle before the message thread hears it, so that a new start it takes is not undone here.
            const auto reason = thread->getStartError();
            logPrintf("Capture: %s cannot be recorded: %s", fileName.toRawUTF8(), reason.toRawUTF8());
            captureActive = false;
            viewport.captureFailed(fileName, reason);
            return false;
        }
    }
    // A recording that could not be written (a full disc) ends, and the operator is told: it went
    // on encoding into a file that would never play, and its end looked like any other.
    auto writeError = captureThread != nullptr ? captureThread->getWriteError() : juce::String();
    if (captureThread != nullptr && ! stopRequested && writeError.isEmpty())
        return captureThread->queueVideoFrame(pixels, area.getWidth(), area.getHeight());
    if (captureThread != nullptr)
    {
        captureThread->stopRecording();
        // Finishing the file can bring out an error that was not there before, so the recorder is
        // asked once more before it is released.
        if (writeError.isEmpty())
            writeError = captureThread->getWriteError();
        captureThread = nullptr;
    }
    // Also reached without a recorder, when the stop came during the start delay; the capture then
    // just goes back to idle.
    captureActive = false;
    if (writeError.isNotEmpty())
    {
        logPrintf("Capture: %s could not be written: %s", recordingFile.toRawUTF8(), writeError.toRawUTF8());
        viewport.captureFailed(recordingFile, writeError, true);
    }
    return false;
}

juce::Image ViewportRenderer::snapshotImage(const juce::uint8* pixels, juce::Rectangle<int> area)
{
    const int w = area.getWidth(), h = area.getHeight();
    // An area without width or height still gives an image of at least one pixel each way; the
    // loops below then copy nothing.
    juce::Image image(juce::Image::RGB, juce::jmax(w, 1), juce::jmax(h, 1), false);
    const juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int k = 0; k < h; ++k)
    {
        const auto* row = reinterpret_cast<const juce::uint32*>(pixels) + (size_t) k * (size_t) w;
        // The top byte is forced to full alpha, so the picture is opaque whatever alpha was read:
        // 0x00102030 becomes 0xff102030.
        for (int x = 0; x < w; ++x)
            out.setPixelColour(x, h - 1 - k, juce::Colour(row[x] | 0xff000000u));
    }
    return image;
}

bool ViewportRenderer::saveSnapshot(std::unique_ptr<juce::uint8[]>& pixels, juce::Rectangle<int> area)
{
    const juce::File file(getFileName());
    // Cleared before anything that can fail, so one request gives one attempt and not a new one
    // with each frame.
    snapshotRequested = false;
    if (file == juce::File())
        return false;
    // The picture replaces a file of that name only once it is wholly written: a failed write
    // (a full disc, a folder that went) leaves the old file as it was.
    juce::MemoryOutputStream jpegBytes(16384);
    juce::JPEGImageFormat jpeg;
    // Starts as a failure, so that an encoder that gives up is reported by the same path as a
    // failed write.
    juce::Result written = juce::Result::fail("the picture could not be encoded");
    if (jpeg.writeImageToStream(snapshotImage(pixels.get(), area), jpegBytes))
        written = writeFileAtomically(file, jpegBytes.getData(), jpegBytes.getDataSize(), ownerOnlyFileMode);
    if (written.failed())
    {
        logPrintf("Snapshot: %s could not be written: %s", file.getFullPathName().toRawUTF8(), written.getErrorMessage().toRawUTF8());
        viewport.snapshotFailed(file.getFullPathName(), written.getErrorMessage());
    }
    return false;
}

// The streams stop while their context still exists, since their textures go with it. The flag
// makes the next newOpenGLContextCreated ask for a restart; the very first context finds it false.
void ViewportRenderer::openGLContextClosing()
{
    logPrintf("openGLContextClosing");
    viewport.stopAllTiles();
    tilesStopped = true;
}

// Fills the vector first, then uses it as a ring. nextFrame stays 0 until it is full and from then
// on marks the oldest record: after 4097 frames, slot 0 holds the newest and nextFrame is 1.
void ViewportRenderer::frameRendered(const FrameTimes& times)
{
    // What renderOpenGL does is the frame's uploads: the tiles' new pictures go to their textures.
    const FrameRecord record { times.waiting, times.rendering, times.painting, times.presenting };
    std::lock_guard<std::mutex> guard(framesLock);
    if (frames.size() < keptFrameRecords)
        frames.push_back(record);
    else
    {
        frames[nextFrame] = record;
        nextFrame = (nextFrame + 1) % keptFrameRecords;
    }
}

// Returns the records oldest first by joining the part from nextFrame on with the part before it.
// If the ring held four and contained 5, 2, 3, 4 with nextFrame 1, the result would be 2, 3, 4, 5.
std::vector<ViewportRenderer::FrameRecord> ViewportRenderer::recentFrames() const
{
    std::lock_guard<std::mutex> guard(framesLock);
    std::vector<FrameRecord> out(frames.begin() + (std::ptrdiff_t) nextFrame, frames.end());
    out.insert(out.end(), frames.begin(), frames.begin() + (std::ptrdiff_t) nextFrame);
    return out;
}

void ViewportRenderer::clearRecentFrames()
{
    std::lock_guard<std::mutex> guard(framesLock);
    frames.clear();
    // Has to go back to 0 with the records: recentFrames uses it as an offset, which would lie
    // past the end of an emptied vector.
    nextFrame = 0;
}

// audioHeader must point to an AudioBlockHeader. The flags are tested before the lock, so audio
// outside a capture never waits for it; blocks that come before the recorder has started are
// dropped.
void ViewportRenderer::queueAudio(const void* audioHeader, const void* data, int size, int channel)
{
    if (! captureActive || ! captureAudio || audioHeader == nullptr || size < 0)
        return;
    std::lock_guard<std::mutex> guard(captureLock);
    // A block without data is queued with size 0, so the recorder never gets a length with no
    // bytes behind it.
    if (captureThread != nullptr)
        captureThread->queueAudio(*static_cast<const AudioBlockHeader*>(audioHeader), static_cast<const uint8_t*>(data),
                                  data != nullptr ? (unsigned) size : 0u, channel);
}

//==============================================================================
void ViewportComponent::setFileChoice(FileChoice choice)
{
    fileChoice() = std::move(choice);
}

void ViewportComponent::setProblemReport(ProblemReport report)
{
    problemReport() = std::move(report);
}

// Called by captureFrame on the render thread with captureLock held, so it only queues the
// failure. repaintLock is thus taken inside captureLock; code that holds repaintLock must not ask
// for captureLock, or the two threads could block each other.
void ViewportComponent::captureFailed(const juce::String& file, const juce::String& reason, bool whileWriting)
{
    {
        std::lock_guard<std::mutex> guard(repaintLock);
        failedCaptures.push_back({ file, reason, whileWriting });
    }
    triggerAsyncUpdate();
}

void ViewportComponent::snapshotFailed(const juce::String& file, const juce::String& reason)
{
    {
        std::lock_guard<std::mutex> guard(repaintLock);
        failedSnapshots.push_back({ file, reason });
    }
    triggerAsyncUpdate();
}

ViewportComponent::ViewportComponent(int autoTile, int fullscreenDisabledFlag) : fullscreenDisabled(fullscreenDisabledFlag)
{
    viewport = std::make_unique<juce::Viewport>();
    addAndMakeVisible(viewport.get());
    pluginManager = std::make_unique<PluginManagerComponent>(this, autoTile);
    addAndMakeVisible(pluginManager.get());
    pluginManager->setFullscreenDisabled(fullscreenDisabled);
    addActionListener(pluginManager.get());
    pluginManager->addListener(this);
    // False keeps ownership with the unique_ptr: the viewport shows the manager but does not
    // delete it.
    viewport->setViewedComponent(pluginManager.get(), false);

    renderer = std::make_unique<ViewportRenderer>(*this);
    // A window without alpha: the tiles' picture then goes to it by a plain copy (see
    // componentsCoverTheFrame), which on a software rasteriser costs far less than a blend.
    context.setPixelFormat(juce::OpenGLPixelFormat(8, 0, 16, 0));
    // The renderer has to be set before the context is attached.
    context.setRenderer(renderer.get());
    context.attachTo(*this);
    // The poll in renderOpenGL depends on this: without continuous frames, new pictures and
    // removed tiles would go unnoticed until something else caused a repaint.
    context.setContinuousRepainting(true);
    context.triggerRepaint();
}

ViewportComponent::~ViewportComponent()
{
    cancelPendingUpdate();
    // Detaching comes first because it ends the rendering and calls openGLContextClosing, which
    // still needs the renderer and the plugin manager.
    context.detach();
    context.setRenderer(nullptr);
    renderer->requestStop();
    renderer = nullptr;
    removeActionListener(pluginManager.get());
    viewport->setViewedComponent(nullptr, false);
    pluginManager = nullptr;
    viewport = nullptr;
}

void ViewportComponent::processMessage(const juce::var& message)
{
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.processMessage(message); });
}

void ViewportComponent::onAudioStreamUnpack(const void* audioHeader, const void* data, int size, int channel)
{
    // The destructor drops the renderer before the plugin manager, so audio may still arrive when
    // there is no recorder to take it.
    if (renderer != nullptr)
        renderer->queueAudio(audioHeader, data, size, channel);
    listeners.call([&](MainViewBaseComponent::Listener& l) { l.onAudioStreamUnpack(audioHeader, data, size, channel); });
}

void ViewportComponent::saveState(juce::var& state)
{
    state = pluginManager->saveLayout();
}

void ViewportComponent::loadState(const juce::var& state)
{
    pluginManager->setFullscreenDisabled(fullscreenDisabled);
    pluginManager->restoreLayout(state);
    pluginManager->repaint();
}

juce::StringArray ViewportComponent::getTileList()
{
    return pluginManager != nullptr ? pluginManager->getTileList() : juce::StringArray();
}

juce::StringPairArray ViewportComponent::getTileNames()
{
    return pluginManager != nullptr ? pluginManager->getTileNames() : juce::StringPairArray();
}

juce::StringArray ViewportComponent::getTileVariableNames(const juce::String& windowName)
{
    return pluginManager != nullptr ? pluginManager->getTileVariableNames(windowName) : juce::StringArray();
}

// The tile belongs to the plugin manager and is deleted by a later purge, so the pointer should
// not be kept. Null when no tile has the name or the manager is gone.
ScopeTile* ViewportComponent::findScope(const juce::String& windowName)
{
    return pluginManager != nullptr ? pluginManager->findTile(windowName) : nullptr;
}

void ViewportComponent::resized()
{
    // Set first, because the manager is then fitted to the viewport's new width and height.
    viewport->setBounds(getLocalBounds());
    pluginManager->resizeToFitTiles(viewport->getWidth(), viewport->getHeight());
}

// captureMode is 0 for idle, 1 for a screen capture and 2 for a playlist capture. A start needs a
// name with .mp4, or with .avi while no capture is active; otherwise it returns false and changes
// nothing. Called with start false and mode 2, it arms a playlist capture: the mode is taken, but
// recording waits for PlaylistCaptureStart.
bool ViewportComponent::setCaptureState(bool start, int mode)
{
    const auto name = renderer->getFileName();
    if (start)
    {
        if (! (name.contains(".mp4") || (name.contains(".avi") && ! renderer->captureActive)))
            return false;
        captureMode = mode;
        renderer->startCapture();
        return true;
    }
    captureMode = mode;
    if (renderer->captureActive)
    {
        renderer->requestStop();
        renderer->setFileName({});
    }
    return true;
}

void ViewportComponent::stopAllTiles()
{
    if (pluginManager != nullptr)
        pluginManager->stopAllTiles();
}

void ViewportComponent::purgeRemoved()
{
    pluginManager->deleteRemovedItems();
}

void ViewportComponent::logOpenGlVersion()
{
    pluginManager->logOpenGlVersion(1);
}

// The set merges the requests of several frames into one update. The pointers are only compared
// later, never followed, as a tile may be gone by then.
void ViewportComponent::requestRepaint(const std::vector<VideoComponents*>& tiles, bool purge)
{
    {
        std::lock_guard<std::mutex> guard(repaintLock);
        tilesToRepaint.insert(tiles.begin(), tiles.end());
        if (purge)
            tilesToRepaint.insert(nullptr);   // marks a purge
    }
    triggerAsyncUpdate();
}

void ViewportComponent::requestTileRestart()
{
    restartWanted = true;
    triggerAsyncUpdate();
}

void ViewportComponent::handleAsyncUpdate()
{
    // The exchange clears the flag before the restart runs, so a request that comes meanwhile is
    // kept for the next update.
    if (restartWanted.exchange(false))
        pluginManager->restartTiles();
    std::set<VideoComponents*> work;
    std::vector<FailedCapture> failed;
    std::vector<std::pair<juce::String, juce::String>> snapshots;
    {
        // The queues are swapped out and the lock released before anything is reported: the
        // reports run listeners and callbacks, and the render thread must not wait for those.
        std::lock_guard<std::mutex> guard(repaintLock);
        work.swap(tilesToRepaint);
        failed.swap(failedCaptures);
        snapshots.swap(failedSnapshots);
    }
    for (const auto& f : failed)
        reportCaptureFailure(f.file, f.reason, f.whileWriting);
    for (const auto& [file, reason] : snapshots)
    {
        const auto text = "The snapshot could not be saved as \"" + file + "\": " + reason + ".";
        if (problemReport())
            problemReport()("Snapshot", text);
        else
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Snapshot", text);
    }
    // Deletion comes before the repaints, so the snapshot taken below no longer contains the
    // deleted tiles.
    if (work.count(nullptr) != 0)
        pluginManager->deleteRemovedItems();
    // Only tiles still owned are touched: one may have been deleted since the frame asked.
    for (auto* tile : pluginManager->getTilesSnapshot())
        if (work.count(tile) != 0 && ! tile->isRemoved())
            tile->repaint();
}

void ViewportComponent::reportCaptureFailure(const juce::String& file, const juce::String& reason, bool whileWriting)
{
    // The capture goes back to idle: the button that started it is reset and the next Start is
    // taken as a new one. A recording found cut short when it was stopped is told all the same.
    if (captureMode == 0 && ! whileWriting)
        return;
    const auto text = "The capture to \"" + file + (whileWriting ? "\" could not be written: " : "\" could not start: ")
                      + (reason.isNotEmpty() ? reason : juce::String("the recorder failed")) + ".";
    if (captureMode != 0)
    {
        const auto button = captureMode == 2 ? juce::String("playlistcapture") : juce::String("screencapture");
        // A screen capture is answered with the state its start request carried; playlist replies
        // carry none.
        const auto state = captureMode == 2 ? juce::var() : captureRequestState;
        // Cleared before the reply, which calls the listeners directly: a new start made from
        // there would be refused while the mode is not 0.
        captureMode = 0;
        captureRequestState = juce::var();
        reply("reset", state, button);
    }
    if (problemReport())
        problemReport()("Capture", text);
    else
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Capture", text);
}

//==============================================================================
void ViewportComponent::chooseFile(const juce::String& title, const juce::String& filter, std::function<void(const juce::File&)> then)
{
    // With a file choice set, the callback runs before chooseFile returns; with the dialog it runs
    // later. A cancelled dialog gives an empty File, which the callbacks must test for.
    if (fileChoice())
    {
        then(fileChoice()(title, filter));
        return;
    }
    // "Media mp4|*.mp4|Media avi|*.avi": the patterns are every second field.
    juce::StringArray patterns;
    const auto fields = juce::StringArray::fromTokens(filter, "|", "");
    for (int i = 1; i < fields.size(); i += 2)
        patterns.add(fields[i]);
    // The patterns are joined as "*.mp4;*.avi". The chooser is a member because it has to live
    // until its callback has run.
    chooser = std::make_unique<juce::FileChooser>(title, getUserFolder(), patterns.joinIntoString(";"), desktopFileDialogsAvailable());
    juce::Component::SafePointer<ViewportComponent> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting,
                         [self, then](const juce::FileChooser& fc) {
                             // The view may be deleted while the dialog is open, and the answer is
                             // then dropped.
                             if (self != nullptr)
                                 then(fc.getResult());
                         });
}

void ViewportComponent::reply(const juce::String& action, const juce::var& state, const juce::String& button)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "ButtonsChange");
    o->setProperty("origin", "ViewportComponent");
    o->setProperty("action", action);
    // A void state leaves the key out altogether.
    if (! state.isVoid())
        o->setProperty("state", state);
    o->setProperty("button", button);
    const juce::var message(o);
    processMessage(message);
    // The main content's copy comes back with this view's own origin and is dropped here, so
    // the playback controls on this layout hear the answer from the view itself.
    sendActionMessage(juce::JSON::toString(message, false));
}

// Takes the capture and snapshot commands and passes the rest on to its action listeners, the
// plugin manager among them. Messages with this view's own origin are dropped first, or its
// replies would go round in a circle.
void ViewportComponent::actionListenerCallback(const juce::String& text)
{
    const auto message = parseUntrustedJson(text);
    if (message["origin"].toString() == "ViewportComponent")
        return;
    const auto type = message["type"].toString();
    const auto action = message["action"].toString();
    const auto param = message["param"];
    // A param without a type reads as 0 and so counts as a screen capture command if its action
    // matches.
    const int paramType = (int) param["type"];
    const auto paramAction = param["action"].toString();
    const juce::var state = param.hasProperty("state") ? juce::var(param["state"].toString()) : juce::var();
    juce::Component::SafePointer<ViewportComponent> self(this);

    if (type == "ControlModeChange" && param.getDynamicObject() != nullptr)
    {
        if (paramType == 0 && paramAction == "ScreenCaptureStart")
        {
            // A capture that is running or only armed refuses a second one; the reset releases the
            // button that asked.
            if (captureMode != 0)
            {
                reply("reset", state, "screencapture");
                return;
            }
            chooseFile("Choose filename to capture", "Media mp4|*.mp4|Media avi|*.avi", [self, state](const juce::File& f) {
                if (self == nullptr)
                    return;
                if (f == juce::File())
                {
                    self->reply("reset", state, "screencapture");
                    return;
                }
                self->renderer->setFileName(f.getFullPathName());
                const bool started = self->setCaptureState(true, 1);
                // Kept for a failure found later. That report comes through handleAsyncUpdate on
                // this same thread, so it cannot arrive before the state is stored.
                if (started)
                    self->captureRequestState = state;
                self->reply(started ? "start" : "reset", state, "screencapture");
            });
            return;
        }
        if (paramType == 0 && paramAction == "ScreenCaptureStop")
        {
            setCaptureState(false, 0);
            return;
        }
        if (paramType == 0 && paramAction == "ScreenCaptureSnapshot")
        {
            chooseFile("Choose snapshot filename", "Media jpg|*.jpg", [self](const juce::File& chosen) {
                if (self == nullptr || chosen == juce::File())
                    return;
                // A name typed without an extension gets the picture's own, as the filter offers.
                const auto f = chosen.getFileExtension().isEmpty() ? chosen.withFileExtension(".jpg") : chosen;
                // The name goes in before the request, since the render thread may take the
                // picture with the very next frame.
                self->renderer->setFileName(f.getFullPathName());
                self->renderer->requestSnapshot();
            });
            // Passed on at once, without waiting for the operator to choose a file.
            sendActionMessage(text);
            return;
        }
        if (paramType == 6 && paramAction == "PlaylistCapture")
        {
            if (captureMode != 0)
            {
                reply("reset", {}, "playlistcapture");
                return;
            }
            chooseFile("Choose filename to capture", "Media mp4|*.mp4|Media avi|*.avi", [self](const juce::File& f) {
                if (self == nullptr)
                    return;
                if (f == juce::File())
                {
                    self->reply("reset", {}, "playlistcapture");
                    return;
                }
                self->renderer->setFileName(f.getFullPathName());
                // Arms the playlist capture only: the name and the mode are set, and recording
                // begins with the playlist's own PlaylistCaptureStart.
                self->setCaptureState(false, 2);
            });
            return;
        }
        if (paramType == 6 && paramAction == "PlaylistCaptureStop")
        {
            setCaptureState(false, 0);
            return;
        }
        // Has no return, so the audio setting also reaches the action listeners below.
        if (paramType == 4)
            renderer->setCaptureAudio(leadingInt(paramAction) != 0);
    }
    if (type == "PlaylistChange" && action == "PlaylistCaptureStart")
    {
        // If no file was chosen beforehand, the empty name is refused and nothing starts.
        setCaptureState(true, 2);
        return;
    }
    if (type == "PlaylistChange" && action == "PlaylistCaptureEnd")
    {
        setCaptureState(false, 0);
        // The playlist ended the capture itself, so the button has to be told; a stop by the
        // operator gets no reply.
        reply("reset", {}, "playlistcapture");
        return;
    }
    sendActionMessage(text);
}
