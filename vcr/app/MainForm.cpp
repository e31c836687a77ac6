/*
 * Hosts the video panel, the menu bar and a docked form, and passes the application's requests on
 * to the replay. TReplay feeds TDecode, which feeds the display in screen; each holds a plain
 * pointer to the next, so they are built from the display up and destroyed in reverse.
 * segmentCameras records which camera each segment shows, and the layout, selection and camera
 * methods keep it, the display and the engine's camera choice in step. Cameras and selectedSegment
 * count from 1, with 0 for no selection, while the display's segment index counts from 0. Most
 * engine calls tolerate a missing engine and then give a neutral answer.
 */
#include "MainForm.h"
#include "FolderWalk.h"
#include "ControlForm.h"
#include "DebugPrint.h"
#include "KavroCodec.h"
#include "Replay.h"
#include "VcrMedia.h"
#include <algorithm>
#if BT_VCR_HAVE_DISPLAY
 #include "Dx7display.h"
 #include "MMAudio.h"
 #include "VideoPanelComponent.h"
#endif

namespace
{
constexpr int menuBarHeight = 22;
constexpr int panelMargin = 8;
// The panel looks for something new to paint 25 times a second.
constexpr int framePaintPeriodMs = 40;

// What the default display needs beyond the model: the video panel repaints from the
// pictures the decoders hand over.
class PanelDisplay : public TModelDisplay
{
public:
    explicit PanelDisplay(juce::Component& p) : panel(p) {}
    juce::Component& panel;
};
}

// The panel the pictures are drawn on. The drawing display presents its composed frames
// on a surface that fills the panel; a display that only keeps the model (where there is
// no drawing display) has its last pictures painted here.
class TDisp::VideoPanel : public juce::Component, private juce::Timer
{
public:
    explicit VideoPanel(TDisp& o) : owner(o)
    {
        setOpaque(true);
#if BT_VCR_HAVE_DISPLAY
        surface = std::make_unique<vcrdisplay::VideoPanelComponent>();
        // Clicks have to reach the panel underneath, which handles selection, the popup menu and
        // double clicks.
        surface->setInterceptsMouseClicks(false, false);
        // Stays hidden until surfaceTarget() is called, so that it does not cover pictures painted
        // by the panel itself.
        addChildComponent(*surface);
#endif
        startTimer(framePaintPeriodMs);
    }

#if BT_VCR_HAVE_DISPLAY
    // The surface the drawing display presents on.
    vcrdisplay::DisplaySurfaceTarget* surfaceTarget()
    {
        // The panel keeps ownership and the display only gets a pointer, so the display has to be
        // destroyed before the panel.
        surface->setVisible(true);
        return surface.get();
    }
#endif

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
        {
            // A right click selects the segment under the mouse before the menu opens, just as a
            // left click would.
            owner.videoMouseDown(e.x, e.y);
            owner.popupMenu();
            return;
        }
        owner.videoMouseDown(e.x, e.y);
    }
    void mouseDoubleClick(const juce::MouseEvent&) override { owner.videoDoubleClick(); }
    void resized() override
    {
#if BT_VCR_HAVE_DISPLAY
        surface->setBounds(getLocalBounds());
#endif
        // The panel is first sized in the TDisp constructor, before any display exists.
        if (owner.screen != nullptr)
            owner.screen->Resize(getWidth(), getHeight());
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black);
        // The cast fails for a display that draws on its own surface; then the black background is
        // all that is painted here.
        auto* model = dynamic_cast<TModelDisplay*>(owner.screen.get());
        if (model == nullptr)
            return;
        // Keeps the index within the segments that the viewport and camera arrays are used for.
        const int count = std::min(model->SegmentCount(), vcrSegmentCount);
        for (int s = 0; s < count; ++s)
        {
            const auto area = segmentArea(*model, s, count);
            if (area.isEmpty())
                continue;
            const auto shown = model->pictures(s);
            juce::Image picture;
            // The last decoded picture wins; a segment that has none yet shows the idle picture,
            // if one is set.
            if (! shown.lastBgr.empty() && shown.width > 0 && shown.height > 0)
                picture = fromBgr(shown.lastBgr.data(), shown.width, shown.height);
            else if (model->idlePicture.isSet())
                picture = fromBgr(model->idlePicture.rgb.data(), model->idlePicture.width, model->idlePicture.height);
            if (picture.isValid())
            {
                const auto placement = model->maintainAspect ? juce::RectanglePlacement::centred
                                                             : juce::RectanglePlacement::stretchToFit;
                g.drawImage(picture, area.toFloat(), placement);
            }
            if (count > 1)
            {
                // The frame is drawn only when there are several segments. selectedSegment counts
                // from 1, so index s is compared as s + 1.
                g.setColour(owner.selectedSegment == s + 1 ? juce::Colours::yellow : juce::Colours::darkgrey);
                g.drawRect(area, 1);
            }
        }
        const juce::String status(model->statusText.text);
        if (status.isNotEmpty())
        {
            g.setColour(juce::Colours::white);
            g.setFont(16.0f);
            g.drawText(status, getLocalBounds().reduced(8), juce::Justification::topLeft, false);
        }
    }

private:
    juce::Rectangle<int> segmentArea(const TBaseDisplay& model, int s, int count) const
    {
        const auto& r = model.viewports[s];
        if (! r.isEmpty())
            return { r.left, r.top, r.right - r.left, r.bottom - r.top };
        if (count == 1)
            return getLocalBounds();
        // Without placed viewports the segments share an even grid.
        const int columns = (int) std::ceil(std::sqrt((double) count));
        const int rows = (count + columns - 1) / columns;
        const int w = getWidth() / columns, h = getHeight() / rows;
        return { (s % columns) * w, (s / columns) * h, w, h };
    }

    // Expects rows packed without padding, three bytes a pixel in the order blue, green, red, so
    // bgr must hold width * height * 3 bytes.
    static juce::Image fromBgr(const uint8_t* bgr, int width, int height)
    {
        juce::Image image(juce::Image::RGB, width, height, false);
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const uint8_t* row = bgr + (size_t) y * (size_t) width * 3;
            for (int x = 0; x < width; ++x)
                data.setPixelColour(x, y, juce::Colour(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
        }
        return image;
    }

    // Polls the model instead of being called by it, and repaints only when the picture count, the
    // status text or the layout differs from the last look.
    void timerCallback() override
    {
        auto* model = dynamic_cast<TModelDisplay*>(owner.screen.get());
        if (model == nullptr)
            return;
        const int total = model->totalPictures();
        const juce::String status(model->statusText.text);
        if (total != lastTotal || status != lastStatus || model->GetLayout() != lastLayout)
        {
            lastTotal = total;
            lastStatus = status;
            lastLayout = model->GetLayout();
            repaint();
        }
    }

    TDisp& owner;
#if BT_VCR_HAVE_DISPLAY
    std::unique_ptr<vcrdisplay::VideoPanelComponent> surface;
#endif
    // Starting at -1 makes the first look differ from a count of 0, so the panel is painted once
    // even before a picture arrives.
    int lastTotal = -1, lastLayout = -1;
    juce::String lastStatus;
};

// Draws the picture shown when there is no video and returns it as packed blue, green, red bytes,
// the form fromBgr reads. The size goes out through width and height; 633 by 424 makes 805176
// bytes.
std::vector<uint8_t> makeIdlePicture(int& width, int& height)
{
    width = 633;
    height = 424;
    juce::Image image(juce::Image::RGB, width, height, true);
    {
        // The inner block ends the Graphics object first, so that its drawing is complete before
        // the pixels are read.
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff202830), 0, 0, juce::Colour(0xff05080c), 0,
                                               (float) height, false));
        g.fillAll();
        g.setColour(juce::Colour(0xff6c7a89));
        g.setFont(48.0f);
        g.drawText("VCR", 0, 0, width, height, juce::Justification::centred);
    }
    std::vector<uint8_t> bgr((size_t) width * (size_t) height * 3);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto c = data.getPixelColour(x, y);
            uint8_t* p = bgr.data() + ((size_t) y * (size_t) width + (size_t) x) * 3;
            p[0] = c.getBlue();
            p[1] = c.getGreen();
            p[2] = c.getRed();
        }
    return bgr;
}

// The order of steps matters: setSize calls resized(), which needs the panel and the menu bar, and
// the display needs the panel's final size. The decoder and the replay engine come last, because
// each takes a pointer to the part made before it.
TDisp::TDisp(DisplayFactory f) : factory(std::move(f))
{
    setOpaque(true);
    panel = std::make_unique<VideoPanel>(*this);
    addAndMakeVisible(*panel);
    menuModel = std::make_unique<VcrMenuModel>(menus, [this](int id) {
        // The main form's items only click the transport form's item of the same name.
        if (control != nullptr)
            control->menuItemClicked(id);
    });
    menuBar = std::make_unique<juce::MenuBarComponent>(menuModel.get());
    addAndMakeVisible(*menuBar);
    setSize(initialWidth, initialHeight);
    // Replaces the bounds resized() has just set, so the display starts at 431 by 309 pixels.
    panel->setBounds(panelMargin, menuBarHeight + panelMargin, 431, 331 - menuBarHeight);

    // The caller's display has first choice, then the drawing display where it is built in, and
    // finally the model that paints through the panel.
    if (factory)
        screen = factory(*panel);
#if BT_VCR_HAVE_DISPLAY
    if (screen == nullptr)
    {
        // Gives the surface the panel's bounds before a display is built on it.
        panel->resized();
 #if BT_VCR_HAVE_SYSTEM_AUDIO
        screen = std::make_unique<TDX3D7>(panel->surfaceTarget(), panel->getWidth(), panel->getHeight());
 #else
        screen = std::make_unique<TDX3D7>(panel->surfaceTarget(), panel->getWidth(), panel->getHeight(), nullptr);
 #endif
    }
#endif
    if (screen == nullptr)
    {
        screen = std::make_unique<TModelDisplay>();
        screen->SetOutputWindow(panel.get(), panel->getWidth(), panel->getHeight());
    }
    screen->changeCamera = [this](int camera, int time) {
        // The model may call from the replay thread; the selection is the message thread's.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<TDisp>(this), camera, time] {
            if (safe != nullptr)
                safe->OnChangeCameraEvent(camera, time);
        });
    };
    // Begins with segment 1 on camera 1, segment 2 on camera 2 and so on, in the display and in
    // segmentCameras alike.
    for (int s = 1; s <= vcrSegmentCount; ++s)
    {
        screen->SetSegCamera(s - 1, s, true);
        segmentCameras[s - 1] = s;
    }
    int w = 0, h = 0;
    const auto idle = makeIdlePicture(w, h);
    screen->SetIdlePicture(idle.data(), w, h);

    decode = std::make_unique<TDecode>(screen.get(), 0, 0);
    engine = std::make_unique<TReplay>(decode.get(), false);
    // The plain pointer stays valid because the destructor ends the engine before the display.
    engine->SetRecordingQuery([d = screen.get()] { return d->IsRecording() != 0; });
    engine->SelectCamera(1);
    startTimer(1000);
}

TDisp::~TDisp()
{
    // timerCallback uses screen without a check, so it must not run once the display is gone.
    stopTimer();
    // The replay thread feeds the decoders, which feed the display: stopped in that order.
    engine = nullptr;
    decode = nullptr;
    screen = nullptr;
}

// Clears the selection even when the level stays the same. On a real change the engine is told to
// replay the cameras of all segments now visible.
void TDisp::SetLayout(int level)
{
    selectedSegment = 0;
    if (level != screen->GetLayout())
    {
        screen->SetLayout(level);
        if (engine)
            engine->SelectSeq(CameraMaskOfSegments(screen->SegmentCount()));
    }
}

// Camera n sets bit n - 1, so segments showing cameras 1 and 3 give binary 101. Numbers outside 1
// to 32 are left out, as shifting by them would be undefined.
uint32_t TDisp::CameraMaskOfSegments(int count) const
{
    uint32_t mask = 0;
    for (int s = 0; s < std::min(count, vcrSegmentCount); ++s)
        if (segmentCameras[s] >= 1 && segmentCameras[s] <= 32)
            mask |= 1u << (segmentCameras[s] - 1);
    return mask;
}

// Puts a camera into the selected segment, or into the only one when nothing is selected, and
// returns what the engine's jump to that camera's frame gives.
int TDisp::SelectCamera(int camera)
{
    const int count = screen->SegmentCount();
    if (selectedSegment == 0)
    {
        // With several segments and none selected there is no telling which one is meant, so
        // nothing changes.
        if (count > 1)
            return 0;
        segmentCameras[0] = camera;
        screen->SetSegCamera(0, camera, true);
        if (! engine)
            return 0;
        engine->FlushCodecs();
        // A single picture needs one camera only, whereas the path below keeps the cameras of the
        // other segments playing too.
        engine->SelectCamera(camera);
        return engine->FrameGotoCamera(camera);
    }
    segmentCameras[selectedSegment - 1] = camera;
    screen->SetSegCamera(selectedSegment - 1, camera, true);
    if (! engine)
        return 0;
    engine->FlushCodecs();
    engine->SelectSeq(CameraMaskOfSegments(count));
    return engine->FrameGotoCamera(camera);
}

void TDisp::ResetSegments(int select)
{
    for (int s = 1; s <= vcrSegmentCount; ++s)
    {
        segmentCameras[s - 1] = s;
        screen->SetSegCamera(s - 1, s, true);
    }
    // A zero select restores the assignment but leaves the engine's camera choice alone.
    if (select && engine)
        engine->SelectCamera(segmentCameras[0]);
}

// Fills the segments in order with cameras the open file contains, skipping those it lacks.
// Segments left over keep their earlier camera, and with no cameras in the mask nothing is
// reassigned.
void TDisp::SetMaxSeg(int fromCurrent)
{
    const uint32_t mask = engine ? engine->CameraMaskOfFile() : 0;
    // The camera number becomes a bit index: camera 5 starts the search at 4, and an unassigned
    // first segment starts it at 0.
    const int first = fromCurrent && segmentCameras[0] != 0 ? segmentCameras[0] - 1 : 0;
    vcrDebugPrint("Maxseg %d", vcrSegmentCount);
    int segment = 0;
    for (int i = 0; i < vcrSegmentCount && segment < vcrSegmentCount; ++i)
    {
        // Wraps past the last bit, so a search from camera 31 goes on to 32 and then 1.
        const int c = (first + i) % 32;
        if ((mask >> c) & 1u)
        {
            segmentCameras[segment] = c + 1;
            screen->SetSegCamera(segment, c + 1, true);
            ++segment;
        }
    }
    if (engine)
        engine->SelectCamera(segmentCameras[0]);
}

// A selected segment counts alone, even in a split layout; layout 0 shows just the first segment,
// and otherwise the cameras of all visible segments are combined.
uint32_t TDisp::DisplayedCameraMask() const
{
    auto bit = [](int camera) { return camera >= 1 && camera <= 32 ? 1u << (camera - 1) : 0u; };
    if (selectedSegment > 0)
        return bit(segmentCameras[selectedSegment - 1]);
    if (screen->GetLayout() == 0)
        return bit(segmentCameras[0]);
    return CameraMaskOfSegments(screen->SegmentCount());
}

int TDisp::SegmentCamera(int segment) const
{
    // No selection is read as the first segment; a number out of range gives camera 0, meaning
    // none.
    if (segment == 0)
        segment = 1;
    return segment >= 1 && segment <= vcrSegmentCount ? segmentCameras[segment - 1] : 0;
}

int TDisp::LayoutLevel() const { return screen->GetLayout(); }

int TDisp::LoadParFiles(const juce::StringArray& paths)
{
    if (! engine)
        return 0;
    // Text from the frames of the previous recording would otherwise stay on the display.
    screen->ClearFrameText();
    std::vector<std::string> list;
    for (const auto& p : paths)
        list.push_back(p.toStdString());
    return engine->LoadParFiles(list);
}

int TDisp::LoadParFile(const juce::String& path)
{
    if (! engine)
        return 0;
    screen->ClearFrameText();
    return engine->LoadParFile(path.toStdString());
}

// Files that had to be left out are logged and reported to the user, but the rest are still
// opened. Returns 0 when nothing was found, otherwise the result of LoadParFiles.
int TDisp::OpenParFiles(const juce::File& folder, bool recursive)
{
    juce::StringArray leftOut;
    const auto files = listPartitionFiles(folder, recursive, &leftOut);
    if (! leftOut.isEmpty())
    {
        for (const auto& line : leftOut)
            vcrDebugPrint("Open folder: left out %s", line.toRawUTF8());
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "VCR",
                                               "Not all of " + folder.getFullPathName() + " could be opened. " + describeLeftOut(leftOut));
    }
    if (files.isEmpty() || ! engine)
        return 0;
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add(f.getFullPathName());
    return LoadParFiles(paths);
}

int TDisp::AppendMasterIndex(const juce::String& path) { return engine ? engine->AppendMasterIndex(path.toStdString()) : 0; }
int TDisp::ImportMasterIndex(const juce::String& path) { return engine ? engine->ImportMasterIndex(path.toStdString()) : 0; }

void TDisp::Goto(int shownTime)
{
    if (engine)
        engine->Goto(shownTime, true);
}

int TDisp::GotoFile(int shownTime) { return engine ? engine->GotoFile(shownTime) : 0; }
int TDisp::StartTime() const { return engine ? engine->OverallStart() : 0; }
int TDisp::EndTime() const { return engine ? engine->OverallEnd() : 0; }
int TDisp::CurrentTime() const { return engine ? engine->CurrentTime() : 0; }
int TDisp::TimeOffset() const { return engine ? engine->TimeOffset() : 0; }
uint32_t TDisp::ActiveCameraMask() const { return engine ? engine->ActiveCameras() : 0; }
// Answers -1 without an engine, unlike its neighbours, which use 0 or an empty name.
int TDisp::ReplayMode() const { return engine ? engine->Mode() : -1; }
juce::String TDisp::ReplayFileName() const { return engine ? juce::String(engine->OpenFilePath()) : juce::String(); }
uint32_t TDisp::CameraMaskOfFile() const { return engine ? engine->CameraMaskOfFile() : 0; }

void TDisp::GetGraph(uint8_t* buffer, int width, int mode, int centre)
{
    if (engine)
        engine->GetGraph(buffer, width, mode, centre);
}

int TDisp::ZoomStart() const { return engine ? engine->ZoomStart() : 0; }
int TDisp::ZoomEnd() const { return engine ? engine->ZoomEnd() : 0; }
int TDisp::ZoomHalfSpan() const { return engine ? engine->ZoomHalfWidth() : 0; }

// The files come back through list, which is emptied first, so it never keeps entries from an
// earlier range; the return value is 0 either way.
int TDisp::FilesInRange(int start, int end, juce::StringArray& list) const
{
    list.clear();
    if (! engine)
        return 0;
    std::vector<std::string> files;
    engine->ListFilesInRange(start, end, files);
    for (const auto& f : files)
        list.add(f);
    return 0;
}

void TDisp::SetAudioChannel(int choice)
{
    if (engine)
        engine->SetAudioSelection(choice);
}

void TDisp::SetAspect(int on) { screen->maintainAspect = on; }
void TDisp::SetSpeedUnits(int units) { screen->speedUnits = units; }
void TDisp::SetDateFormat(const char* pattern) { screen->dateFormat.copy(pattern); }
void TDisp::SetEmbedded(int on) { screen->SetEmbeddedData(on); }
void TDisp::SetAnalytics(int on) { screen->SetVsdGraph(on); }

void TDisp::SetEmbeddedItem(int item, int on)
{
    // Guards the array index, so an unknown item is ignored.
    if (item >= 0 && item < 8)
        screen->gpsItems[item] = on;
}

void TDisp::SetStatusText(const juce::String& text) { screen->SetStatusText(text.toRawUTF8()); }
juce::String TDisp::SiteId() const { return juce::String(screen->frameText(ftSiteId)); }

// A result other than 0 means failure; it is logged, shown in a message box that does not block,
// and still returned to the caller.
int TDisp::SaveSnapshot(const juce::String& path)
{
    const int failed = screen->SaveSnapshot(path.toStdString());
    if (failed != 0)
    {
        vcrDebugPrint("Snapshot not saved: %s", path.toRawUTF8());
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "VCR",
                                               "The snapshot could not be saved as " + path + ".");
    }
    return failed;
}

void TDisp::SetCaptureType(int kind) { screen->SetRecordingKind(kind); }

// A full-rate capture is made by the replay engine, any other by the display. fullRateCapture
// remembers which, so that stopping and asking about the capture reach the same one.
int TDisp::StartCaptureToFile(const juce::String& path, int start, bool fullRate, int length)
{
    if (fullRate)
    {
        fullRateCapture = true;
        return engine ? engine->StartCaptureToFile(path.toStdString(), start, length) : 0;
    }
    fullRateCapture = false;
    return screen->StartRecording(path.toStdString(), start, length);
}

void TDisp::StopCaptureToFile()
{
    if (fullRateCapture)
    {
        fullRateCapture = false;
        if (engine)
            engine->RequestStopCapture();
    }
    else
        screen->StopRecording();
}

juce::String TDisp::TakeCaptureFailure()
{
    // The display is asked first and the engine only if it has nothing to report, so an engine
    // failure stays there for a later call.
    auto failure = screen->TakeRecordingFailure();
    if (failure.empty() && engine)
        failure = engine->TakeCaptureFailure();
    return juce::String::fromUTF8(failure.c_str());
}

juce::StringArray TDisp::TakeUnreadableFiles()
{
    juce::StringArray named;
    if (engine)
        for (const auto& line : engine->TakeUnreadableFiles())
            named.add(juce::String::fromUTF8(line.c_str()));
    return named;
}

bool TDisp::CaptureActive() const
{
    if (fullRateCapture)
        return engine && engine->IsCapturing();
    return screen->IsRecording() != 0;
}

// Runs on the message thread, posted by the changeCamera callback. The camera is chosen before the
// jump, and a time of 0 means staying at the current position.
void TDisp::OnChangeCameraEvent(int camera, int time)
{
    vcrDebugPrint("OnChangeCameraEvent %d %d", camera, time);
    SelectCamera(camera);
    if (time != 0 && engine)
        engine->Goto(time, true);
}

void TDisp::videoMouseDown(int x, int y)
{
    // Set by the double click that returns to the split layout; one click then leaves the
    // selection alone.
    if (skipNextClick)
        skipNextClick = false;
    else
        selectedSegment = std::max(0, screen->SelectAt(x, y));
    lastClickX = x;
    lastClickY = y;
    panel->repaint();
}

// Switches between a split layout and one camera filling the panel. The first double click saves
// the layout and enlarges the segment clicked; the next one, with layout 0 showing, goes back.
void TDisp::videoDoubleClick()
{
    const int s = screen->SegmentAt(lastClickX, lastClickY);
    if (screen->SegmentCount() > 1)
    {
        vcrDebugPrint("DblClick");
        savedLayout = screen->GetLayout();
        // The single view uses the first segment, so its camera is saved before the enlarged one
        // replaces it.
        savedCamera = segmentCameras[0];
        const int camera = SegmentCamera(s);
        if (control != nullptr)
            control->SetMultiLevel(0);
        else
            SetLayout(0);
        // Comes after the layout change, because SelectCamera does nothing while several segments
        // are shown and none is selected.
        SelectCamera(camera);
    }
    else if (screen->GetLayout() == 0 && savedLayout != 0)
    {
        vcrDebugPrint("DblClick return");
        skipNextClick = true;
        // The first segment gets its camera back while it is still the only one; once the layout
        // is split with nothing selected, SelectCamera would refuse.
        SelectCamera(savedCamera);
        if (control != nullptr)
            control->SetMultiLevel(savedLayout);
        else
            SetLayout(savedLayout);
    }
}

juce::Component& TDisp::videoPanel()
{
    return *panel;
}

// Shows form in the strip at the bottom, or gives the space back to the video when form is null.
// Ownership stays with the caller.
void TDisp::setDockedForm(juce::Component* form)
{
    // The old form may have moved to another parent meanwhile, and then it must not be touched.
    if (docked != nullptr && docked != form && docked->getParentComponent() == this)
        removeChildComponent(docked);
    docked = form;
    if (docked != nullptr)
        addAndMakeVisible(docked);
    resized();
}

// Sizes are fixed during a recording. With a docked form, growing in either direction is allowed,
// and otherwise the result must be at least 949 by 600: a 1000 by 700 window may go to 940 by 710
// but not to 940 by 690.
bool TDisp::canResizeTo(int newWidth, int newHeight, bool recording) const
{
    if (recording)
        return false;
    if (docked != nullptr)
    {
        if (newWidth > getWidth() || newHeight > getHeight())
            return true;
        return newWidth >= 949 && newHeight >= 600;
    }
    return true;
}

void TDisp::resized()
{
    menuBar->setBounds(0, 0, getWidth(), menuBarHeight);
    auto area = getLocalBounds().withTrimmedTop(menuBarHeight);
    // The docked form takes its strip off the bottom first, and the panel gets what is left, less
    // the margin.
    if (docked != nullptr)
        docked->setBounds(area.removeFromBottom(dockPanelHeight));
    panel->setBounds(area.reduced(panelMargin));
}

void TDisp::paint(juce::Graphics& g)
{
    // The form is declared opaque in the constructor, so it has to cover its whole area itself.
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void TDisp::timerCallback()
{
    // Runs once a second, and takes the decoder's picture count even while diagnostics are off.
    screen->SetDiagnostics(diagnostics ? 1 : 0, decode ? decode->TakePictureCount() : 0);
}

void TDisp::popupMenu()
{
    juce::PopupMenu m;
    m.addItem(1, "Display Activity", true, screen->displayActivity != 0);
    m.addItem(2, "Display VMD", true, screen->displayVmd != 0);
    m.addItem(3, "Display Analytics", true, screen->displayAnalytics != 0);
    // The menu returns at once and the choice arrives later, so the form may be gone by then.
    // Dismissing the menu gives 0, which changes no setting.
    m.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(panel.get()),
                    [safe = juce::Component::SafePointer<TDisp>(this)](int result) {
                        if (safe == nullptr)
                            return;
                        auto& d = *safe->screen;
                        if (result == 1)
                            d.displayActivity = ! d.displayActivity;
                        else if (result == 2)
                            d.displayVmd = ! d.displayVmd;
                        else if (result == 3)
                            d.displayAnalytics = ! d.displayAnalytics;
                    });
}
