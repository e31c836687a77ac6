#include "EventSearchDialogComponent.h"
#include "CalendarComponent.h"
#include "DialogLook.h"
#include "DownloadTableCells.h"
#include "HttpRequestObject.h"
#include "Logging.h"
#include "UntrustedPicture.h"
#include "Utilities.h"

#include <algorithm>

namespace
{
constexpr int gridSetColour = (int) 0xff008000;
constexpr int gridClearColour = (int) 0xffff0000;

// The dialogs that are open, so that a source that goes can be taken from them first.
std::vector<EventSearchDialogComponent*>& openDialogs()
{
    static std::vector<EventSearchDialogComponent*> dialogs;
    return dialogs;
}

// Bytes of a reply that carries the picture inside a stream part (part headers, the device's
// picture header): the JPEG from its first start marker on.
juce::Image decodePicture (const void* data, int size)
{
    if (data == nullptr || size <= 4)
        return {};
    auto image = loadUntrustedPicture (data, (size_t) size);
    if (image.isValid())
        return image;
    const auto* bytes = static_cast<const uint8_t*> (data);
    for (int i = 0; i + 3 < size; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF)
            return loadUntrustedPicture (bytes + i, (size_t) (size - i));
    return {};
}
}

//==============================================================================
LoadImgObject::LoadImgObject (EventSearchDialogComponent& dialog, const juce::String& h, const juce::String& u, const juce::String& p,
                              const juce::String& requestPath, bool useHttps)
    : juce::Thread ("loadactcam"), owner (dialog), host (h), user (u), password (p), path (requestPath), https (useHttps)
{
    startThread();
}

LoadImgObject::~LoadImgObject()
{
    signalThreadShouldExit();
    {
        // A still that no-one will see is not waited for to its time limits.
        std::lock_guard<std::mutex> held (requestLock);
        if (request != nullptr)
            request->cancel();
    }
    stopThread (-1);
}

void LoadImgObject::run()
{
    try
    {
        fetchPicture();
    }
    catch (const std::exception& e)
    {
        logPrintf ("LoadImgObject: %s", e.what());
    }
    catch (...)
    {
        logPrintf ("LoadImgObject: failed");
    }
}

void LoadImgObject::fetchPicture()
{
    auto fetcher = std::make_unique<HttpRequestObject> (host, user, password, https);
    fetcher->setReplyLimit (maximumPictureBytes);
    {
        std::lock_guard<std::mutex> held (requestLock);
        request = fetcher.get();
    }
    int n = 0;
    if (path.isNotEmpty() && ! threadShouldExit())
        n = fetcher->fetch (path);
    juce::HeapBlock<uint8_t> bytes;
    int got = 0;
    if (n > 0 && n <= maximumPictureBytes)
    {
        bytes.malloc ((size_t) n);
        got = fetcher->readReply (bytes.get(), n);
    }
    {
        std::lock_guard<std::mutex> held (requestLock);
        request = nullptr;
    }
    fetcher.reset();
    if (threadShouldExit())
        return;
    if (n > 0 && got == n)
        owner.imageLoaded (bytes.get(), n);
    else
        owner.imageLoaded (nullptr, 0);
}

//==============================================================================
EventSearchDialogComponent::EventSearchDialogComponent (DecoderViewBase* owner, const juce::var& reply) : ownerDecoder (owner)
{
    if (owner != nullptr)
        owner->addListener (this);
    buildContent (reply);
}

EventSearchDialogComponent::EventSearchDialogComponent (VideoObject* owner, const juce::var& reply) : ownerSource (owner)
{
    if (owner != nullptr)
        owner->addListener (this);
    buildContent (reply);
}

EventSearchDialogComponent::~EventSearchDialogComponent()
{
    auto& open = openDialogs();
    open.erase (std::remove (open.begin(), open.end(), this), open.end());
    // Removing waits for a listener walk on another thread, so nothing of this dialog is
    // called once it returns.
    if (ownerSource != nullptr)
        ownerSource->removeListener (this);
    if (ownerDecoder != nullptr)
        ownerDecoder->removeListener (this);
    ownerSource = nullptr;
    ownerDecoder = nullptr;
    previewLoader = nullptr;
    cancelPendingUpdate();
}

void EventSearchDialogComponent::videoSourceGoing (VideoObject* source)
{
    if (source == nullptr)
        return;
    for (auto* d : openDialogs())
        if (d->ownerSource == source)
        {
            source->removeListener (d);
            d->ownerSource = nullptr;
        }
}

juce::DialogWindow* EventSearchDialogComponent::launch (std::unique_ptr<EventSearchDialogComponent> dialog, juce::Component& opener)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Event Search";
    options.dialogBackgroundColour = dialoglook::dialogBackground (opener);
    dialog->setVisible (true);
    options.content.setOwned (dialog.release());
    options.componentToCentreAround = &opener;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    return options.launchAsync();
}

void EventSearchDialogComponent::buildContent (const juce::var& reply)
{
    openDialogs().push_back (this);
    const int time = (int) reply["time"];
    cameraAlias = reply["camera_alias"].toString();
    timeOffset = (int) reply["offset"];
    const auto window = events::initialWindow (time, timeOffset, currentTimeSeconds64());

    siteDetails = reply["data"];
    activityRows.fill (0);
    kinds = {};
    progress = {};
    activityMode = false;
    previewLoader = nullptr;

    searchGroup.setTextLabelPosition (juce::Justification::centredLeft);
    filterGroup.setTextLabelPosition (juce::Justification::centredLeft);
    for (auto* g : { &searchGroup, &filterGroup })
    {
        g->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*g);
    }
    for (auto* t : { &filteredToggle, &activityToggle })
    {
        t->setRadioGroupId (modeRadioGroup);
        t->setWantsKeyboardFocus (false);
        t->addListener (this);
        addAndMakeVisible (*t);
    }
    filteredToggle.setToggleState (true, juce::dontSendNotification);
    for (auto* l : { &fromCaption, &fromTime, &toCaption, &toTime })
        addAndMakeVisible (*l);
    camerasCaption.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (camerasCaption);
    camerasField.setText (cameraAlias, false);
    addAndMakeVisible (camerasField);
    addAndMakeVisible (textCaption);
    addAndMakeVisible (textField);
    filterCaption.addColumn ("Alarm Filter", 1, 200, 200, 200,
                             juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable | juce::TableHeaderComponent::draggable
                                 | juce::TableHeaderComponent::appearsOnColumnMenu);
    filterCaption.setStretchToFitActive (true);
    addAndMakeVisible (filterCaption);
    for (auto* k : { &allKind, &gpsKind, &systemKind, &vmdKind, &zoneKind, &generalKind })
    {
        k->setRadioGroupId (kindRadioGroup);
        k->setWantsKeyboardFocus (false);
        k->addListener (this);
        addAndMakeVisible (*k);
    }
    allKind.setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &searchButton, &nextButton, &prevButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    nextButton.setEnabled (false);
    prevButton.setEnabled (false);
    addAndMakeVisible (statusLine);

    setWindowTime (true, window.start);
    setWindowTime (false, window.end);
    fromTime.addMouseListener (this, false);
    toTime.addMouseListener (this, false);
    setRepaintsOnMouseActivity (true);
    setSize (400, 440);
}

void EventSearchDialogComponent::setWindowTime (bool from, int64_t seconds)
{
    auto& label = from ? fromTime : toTime;
    label.setComponentID (juce::String (seconds));
    label.setText (timeLabelText (seconds), juce::dontSendNotification);
}

events::SearchWindow EventSearchDialogComponent::getWindow() const
{
    return { leadingInt64(fromTime.getComponentID()), leadingInt64(toTime.getComponentID()) };
}

events::SearchFields EventSearchDialogComponent::getFields() const
{
    return { camerasField.getText(), textField.getText(), kinds };
}

std::vector<juce::Component*> EventSearchDialogComponent::filterControls()
{
    return { &textCaption, &textField, &camerasCaption, &camerasField, &filterCaption, &allKind, &gpsKind, &systemKind, &vmdKind, &zoneKind, &generalKind };
}

//==============================================================================
void EventSearchDialogComponent::buttonClicked (juce::Button* b)
{
    if (b == &filteredToggle)
    {
        if (b->getToggleState())
            setActivityMode (false);
        return;
    }
    if (b == &activityToggle)
    {
        if (b->getToggleState())
            showActivityPreview();
        return;
    }
    if (b == &nextButton || b == &prevButton)
    {
        if (activityMode)
            return;
        sendRequest (events::buildPageRequest (b == &nextButton ? 1 : 0, getWindow(), timeOffset, progress.earliestTime,
                                               progress.latestTime, getFields()));
        return;
    }
    if (b == &searchButton)
    {
        if (activityMode)
        {
            // A decoder view has no camera of its own to paint on: only a video source searches.
            if (ownerSource == nullptr)
            {
                statusLine.setStatusText ("Activity search needs a camera tile");
                return;
            }
            nextButton.setEnabled (false);
            prevButton.setEnabled (false);
            progress.count = 0;
            sendRequest (events::buildActivityRequest (ownerSource->getSelectedCamera(), getWindow(), timeOffset, activityRows));
        }
        else
        {
            sendRequest (events::buildEventsRequest (getWindow(), timeOffset, getFields()));
            nextButton.setEnabled (true);
            prevButton.setEnabled (true);
        }
        return;
    }
    // A kind that its radio group switched off reports too.
    if (! b->getToggleState())
        return;
    if (b == &allKind)
        kinds = {};
    else if (b == &gpsKind)
        kinds = { false, false, false, true, false };
    else if (b == &systemKind)
        kinds = { false, true, false, false, false };
    else if (b == &vmdKind)
        kinds = { false, false, true, false, false };
    else if (b == &zoneKind)
        kinds = { true, false, false, false, false };
    else if (b == &generalKind)
        kinds = { false, false, false, false, true };
}

void EventSearchDialogComponent::sendRequest (const juce::var& request)
{
    if (ownerSource != nullptr)
        ownerSource->getEvents (request);
    if (ownerDecoder != nullptr)
        ownerDecoder->getEvents (request);
}

void EventSearchDialogComponent::setActivityMode (bool on)
{
    activityMode = on;
    filterGroup.setText (on ? "Activity Information" : "Filter Information");
    for (auto* c : filterControls())
        c->setVisible (! on);
    if (on)
    {
        nextButton.setEnabled (false);
        prevButton.setEnabled (false);
    }
    repaint();
}

void EventSearchDialogComponent::showActivityPreview()
{
    setActivityMode (true);
    const auto path = events::previewPath (leadingInt(cameraAlias), juce::Random::getSystemRandom().nextInt (10000));
    // The previous loader is gone (its request ended) before the next one starts.
    previewLoader = nullptr;
    previewLoader = std::make_unique<LoadImgObject> (*this, siteDetails["url"].toString(), siteDetails["user"].toString(),
                                                     siteDetails["pass_video"].toString(), path, (bool) siteDetails["connection_https"]);
}

//==============================================================================
void EventSearchDialogComponent::videoObjectMessage (const juce::String&, const juce::var& message)
{
    eventsCallback (message);
}

void EventSearchDialogComponent::eventsCallback (const juce::var& message)
{
    // The owner's list worker calls from its thread while it walks its listeners; waiting here
    // for the message thread could wait on a removal of this very listener, so the message is
    // queued for the message thread instead.
    try
    {
        const auto type = message["type"].toString();
        if (type != "EventsCallbackChange" && type != "EventsChange")
            return;
        {
            std::lock_guard<std::mutex> held (pendingLock);
            pending.push_back (message);
        }
        triggerAsyncUpdate();
    }
    catch (const std::exception& e)
    {
        logPrintf ("EventSearchDialogComponent: %s", e.what());
    }
}

void EventSearchDialogComponent::handleAsyncUpdate()
{
    std::vector<juce::var> messages;
    {
        std::lock_guard<std::mutex> held (pendingLock);
        messages.swap (pending);
    }
    for (const auto& m : messages)
    {
        const auto text = progress.apply (m);
        if (! text.isVoid())
            statusLine.setStatusText (text.toString());
    }
}

void EventSearchDialogComponent::imageLoaded (const void* data, int size)
{
    if (size > 0)
    {
        auto image = decodePicture (data, size);
        if (! image.isValid())
            logPrintf ("EventSearchDialogComponent: the still picture (%d bytes) is no picture", size);
        const juce::ScopedLock held (imageLock);
        previewImage = image;
    }
    else
        logPrintf ("EventSearchDialogComponent: no still picture from the device");
    ++previewLoads;
    juce::Component::SafePointer<EventSearchDialogComponent> self (this);
    juce::MessageManager::callAsync ([self] {
        if (self != nullptr)
            self->repaint();
    });
}

juce::Image EventSearchDialogComponent::getPreviewImage()
{
    const juce::ScopedLock held (imageLock);
    return previewImage;
}

juce::Rectangle<int> EventSearchDialogComponent::pictureArea()
{
    const auto image = getPreviewImage();
    if (! image.isValid())
        return {};
    const auto group = filterGroup.getBounds();
    const events::Box area { group.getX() + 16, group.getY() + 16, juce::jmax (0, group.getWidth() - 32), juce::jmax (0, group.getHeight() - 32) };
    const auto fitted = events::fitPicture (area, image.getWidth(), image.getHeight());
    return { fitted.x, fitted.y, fitted.width, fitted.height };
}

//==============================================================================
void EventSearchDialogComponent::applyPointer (bool press)
{
    if (! activityMode)
        return;
    const auto area = pictureArea();
    if (area.isEmpty())
        return;
    const auto cell = events::gridCellAt ({ area.getX(), area.getY(), area.getWidth(), area.getHeight() }, pointer.x, pointer.y);
    if (! cell.valid())
        return;
    auto& row = activityRows[(size_t) cell.row];
    const uint32_t bit = 0x8000u >> cell.column;
    if (press)
        row ^= bit;
    else if (dragging)
        row = dragSets ? (row | bit) : (row & ~bit);
}

void EventSearchDialogComponent::editTime (juce::Label& label)
{
    juce::Component::SafePointer<juce::Label> target (&label);
    CalendarComponent::launch ((int) leadingInt64(label.getComponentID()), "Select Time & Date", *this,
                               [target] (int result, CalendarComponent* chosen) {
                                   if (result != 0 && target != nullptr && chosen != nullptr)
                                       showSelectedTime (result, target.getComponent(), chosen->getTime());
                               });
}

void EventSearchDialogComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &fromTime || e.eventComponent == &toTime)
    {
        editTime (*static_cast<juce::Label*> (e.eventComponent));
        return;
    }
    pointer = e.getEventRelativeTo (this).getPosition();
    dragging = false;
    applyPointer (true);
    repaint();
}

void EventSearchDialogComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    pointer = e.getPosition();
    dragSets = e.mods.isLeftButtonDown() || ! e.mods.isRightButtonDown();
    dragging = true;
    applyPointer (false);
    repaint();
}

void EventSearchDialogComponent::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    pointer = e.getPosition();
    dragging = false;
    repaint();
}

void EventSearchDialogComponent::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void EventSearchDialogComponent::paint (juce::Graphics& g)
{
    g.fillAll (dialoglook::dialogBackground (*this));
    g.setColour (findColour (juce::Label::textColourId));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 4.0f, 0.5f);
    if (! activityMode)
        return;
    const auto image = getPreviewImage();
    const auto area = pictureArea();
    if (! image.isValid() || area.isEmpty())
        return;
    g.drawImage (image, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    const events::Box box { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
    const auto under = events::gridCellAt (box, pointer.x, pointer.y);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
        {
            const bool set = (activityRows[(size_t) r] & (0x8000u >> c)) != 0;
            const bool isUnder = under.row == r && under.column == c;
            if (! set && ! isUnder)
                continue;
            g.setColour (isUnder ? juce::Colour ((juce::uint32) (set ? gridSetColour : gridClearColour)) : juce::Colours::white);
            const auto o = events::gridCellOutline (box, r, c);
            g.drawRect (o.x, o.y, o.width, o.height, 1);
        }
}

void EventSearchDialogComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int c = juce::jmax (0, w - 16), d = c / 2;
    const int status = juce::jmin (h, 20);
    int a = juce::jmax (0, h - status - 20);
    a -= juce::jmin (a, 20);

    activityToggle.setBounds (juce::jmax (0, w - 20) / 2 + 20, 8 + 15, 100, 24);
    filteredToggle.setBounds (8 + 10, 8 + 15, 100, 24);
    fromCaption.setBounds (8 + 5, activityToggle.getBottom() + 5, 40, 12);
    fromTime.setBounds (fromCaption.getX(), fromCaption.getBottom() + 5, d, 12);
    toCaption.setBounds (fromTime.getRight(), activityToggle.getBottom() + 5, 40, 12);
    toTime.setBounds (toCaption.getX(), toCaption.getBottom() + 5, c, 12);
    searchGroup.setBounds (8, 8, c, toTime.getBottom() + 12 - 8);
    filterGroup.setBounds (8, searchGroup.getBottom(), c, a - searchGroup.getBottom() + 10);
    const int fy = filterGroup.getY();
    camerasCaption.setBounds (13, fy + 24, 120, 24);
    camerasField.setBounds (camerasCaption.getRight(), fy + 24, c - 13 - 120 - 2, 24);
    textCaption.setBounds (8 + 5, camerasField.getBottom() + 5, c - 40, 12);
    textField.setBounds (textCaption.getX() + 5, textCaption.getBottom() + 5, c - 20, 24);
    filterCaption.setBounds (textField.getX(), textField.getBottom() + 5, textField.getWidth(), 20);
    int y = filterCaption.getBottom() + 5;
    for (auto* k : { &allKind, &gpsKind, &systemKind, &vmdKind, &zoneKind, &generalKind })
    {
        k->setBounds (8 + 5, y, d - textCaption.getX(), 20);
        y = k->getBottom();
    }
    nextButton.setBounds (c - 70, a + 15, 70, 20);
    prevButton.setBounds (nextButton.getX() - 75, a + 15, 70, 20);
    searchButton.setBounds (prevButton.getX() - 75, a + 15, 70, 20);
    statusLine.setBounds (0, h - status, w, status);
}
