#include "DVDBurnComponent.h"
#include "FolderWalk.h"
#include "DialogLook.h"
#include "DiscImage.h"
#include "Logging.h"
#include "WorkerEnd.h"
#include "DesktopDialogs.h"

namespace
{
constexpr const char* formatClientName = "Tarnwell";

struct KindInfo
{
    MediaKind kind;
    const char* text;
    int id;
    uint64_t capacity;
    const char* capacityText;
};
const KindInfo kindTable[] = {
    { MediaKind::cd, "700MB CD Media", 2, 700000000ull, "700MB" },
    { MediaKind::dvd, "4.7GB DVD Media", 6, 4700000000ull, "4.7GB" },
    { MediaKind::dualLayerDvd, "8.5GB Dual-Layer DVD", 11, 8500000000ull, "8.5GB" },
};

const KindInfo& infoOf (MediaKind kind)
{
    for (const auto& k : kindTable)
        if (k.kind == kind)
            return k;
    return kindTable[0];
}

void styleLabel (juce::Label& l, juce::Justification j)
{
    l.setFont (juce::Font (15.0f));
    l.setEditable (false, false, false);
    l.setJustificationType (j);
}
}

//==============================================================================
// What one burn shares with the dialog: the choices made when Burn was pressed, the material,
// the cancel flag and the way back to the dialog, which ends when the dialog goes. The burn
// thread never waits for the message thread: its reports are posted there and reach the dialog
// only while this is still its burn.
class DVDBurnComponent::Session : public BurnThread::Dialog,
                                  public BurnThread::Listener,
                                  public std::enable_shared_from_this<DVDBurnComponent::Session>
{
public:
    explicit Session (DVDBurnComponent& d)
        : dialog (&d),
          material (d.material),
          recorder (d.chosenRecorder != nullptr ? d.chosenRecorder->uniqueId : juce::String()),
          noRecorder (d.recorders.isEmpty()),
          kind (d.chosenKind.value_or (MediaKind::cd)),
          layout (d.exportLayoutOn),
          volume (d.burnVolumeName),
          eject (d.burnEject)
    {
    }

    juce::String selectedRecorder() override { return recorder; }
    bool noRecorderFound() override { return noRecorder; }
    const std::atomic<bool>& cancelRequested() override { return cancel; }
    MediaKind mediaKind() override { return kind; }
    bool exportLayout() override { return layout; }
    juce::OwnedArray<FileBaseObject>& files() override { return *material; }
    juce::String volumeName() override { return volume; }
    bool closeMediaWanted() override { return true; }
    bool ejectWhenFinished() override { return eject; }
    void setBurning (bool flag) override
    {
        post ([flag] (DVDBurnComponent& d) { d.setBurning (flag); });
    }
    void burnStatusChanged (const juce::var& message) override
    {
        post ([message] (DVDBurnComponent& d) { d.burnStatusChanged (message); });
    }

    std::atomic<bool> cancel { false };

private:
    void post (std::function<void (DVDBurnComponent&)> report)
    {
        juce::MessageManager::callAsync ([target = dialog, self = shared_from_this(), report] {
            if (auto* d = target.getComponent(); d != nullptr && d->session == self)
                report (*d);
        });
    }

    const juce::Component::SafePointer<DVDBurnComponent> dialog;
    const std::shared_ptr<juce::OwnedArray<FileBaseObject>> material;
    const juce::String recorder;
    const bool noRecorder;
    const MediaKind kind;
    const bool layout;
    const juce::String volume;
    const bool eject;
};

//==============================================================================
// The image write of a machine without a recorder: the burn thread's image, into a file. Like
// a burn, it reports by posting to the dialog and keeps the material it reads.
class DVDBurnComponent::ImageThread : public juce::Thread
{
public:
    ImageThread (DVDBurnComponent& d, const juce::File& t)
        : juce::Thread ("burn image"), dialog (&d), material (d.material), volume (d.burnVolumeName), layout (d.exportLayoutOn), target (t)
    {
    }
    // Joins the thread: run where waiting is allowed, after requestStop.
    ~ImageThread() override
    {
        requestStop();
        stopThread (-1);
    }

    void requestStop()
    {
        stop = true;
        signalThreadShouldExit();
    }

    void run() override
    {
        try
        {
            writeImage();
        }
        catch (const std::exception& e)
        {
            post (juce::String ("Image not written: ") + e.what(), 0.0);
        }
    }

private:
    void writeImage()
    {
        DiscImageRequest request;
        request.volumeName = volume;
        request.exportLayout = layout;
        request.nodes = material.get();
        request.cancelRequested = &stop;
        request.postStatus = [this] (const juce::String& s) { post (s, -1.0); };
        request.leftOut = [this] (const juce::String& line) {
            juce::MessageManager::callAsync ([target = dialog, line] {
                if (auto* d = target.getComponent())
                    d->addLeftOut ({ line });
            });
        };
        auto image = createFileSystemImage (request);
        if (image == nullptr)
        {
            post ("Create Image Failed!", -1.0);
            return;
        }
        post ("Writing image...", 0.0);
        const auto result = image->writeToFile (target, [this] (double p) { post ({}, p); }, &stop);
        if (result.wasOk())
            post ("Image written: " + target.getFullPathName(), 1.0);
        else
            post ("Image not written: " + result.getErrorMessage(), 0.0);
    }

    void post (const juce::String& status, double progress)
    {
        juce::MessageManager::callAsync ([target = dialog, status, progress] {
            auto* d = target.getComponent();
            if (d == nullptr)
                return;
            if (status.isNotEmpty())
                d->showStatus (status);
            if (progress >= 0.0)
            {
                d->progressValue = progress;
                d->progressBar.repaint();
            }
        });
    }

    const juce::Component::SafePointer<DVDBurnComponent> dialog;
    const std::shared_ptr<juce::OwnedArray<FileBaseObject>> material;
    const juce::String volume;
    const bool layout;
    const juce::File target;
    std::atomic<bool> stop { false };
};

//==============================================================================
// Scans for drives and opens them on a thread of its own: both talk to the drives and may take
// seconds. What it found reaches the dialog on the message thread, while it exists.
class DVDBurnComponent::ScanThread : public juce::Thread
{
public:
    explicit ScanThread (DVDBurnComponent& d) : juce::Thread ("burn scan"), dialog (&d), access (d.access) { startThread(); }
    // Joins the thread: run where waiting is allowed.
    ~ScanThread() override { stopThread (-1); }

    void run() override
    {
        auto found = std::make_shared<std::vector<Found>>();
        const auto ids = access.listIds ? access.listIds() : juce::StringArray();
        for (int index = 0; index < ids.size() && ! threadShouldExit(); ++index)
        {
            if (ids[index].isEmpty() || ! access.make)
                continue;
            auto recorder = access.make();
            if (recorder == nullptr || ! recorder->initialize (ids[index]))
                continue;
            recorder->uniqueId = ids[index];
            recorder->displayName = recorder->volumePaths.joinIntoString (",") + " [" + recorder->getProductId() + "]";
            found->push_back ({ index + 1, std::move (recorder) });
        }
        juce::MessageManager::callAsync ([target = dialog, found] {
            if (auto* d = target.getComponent())
                d->recordersFound (std::move (*found));
        });
    }

private:
    const juce::Component::SafePointer<DVDBurnComponent> dialog;
    const Recorders access;
};

//==============================================================================
DVDBurnComponent::Recorders DVDBurnComponent::systemRecorders()
{
    Recorders r;
    r.listIds = [] {
        juce::StringArray ids;
        DiscMaster master;
        if (master.initialize())
            for (int i = 0; i < master.getCount(); ++i)
                ids.add (master.getItem (i));
        return ids;
    };
    r.make = makeSystemDiscRecorder;
    return r;
}

DVDBurnComponent::DVDBurnComponent (Recorders recorderAccess) : access (std::move (recorderAccess))
{
    for (auto* l : { &deviceLabel, &mediaLabel, &volumeLabel, &estimatedLabel, &remainingLabel })
        styleLabel (*l, juce::Justification::centredRight);
    styleLabel (totalLabel, juce::Justification::centredLeft);
    styleLabel (capacityLabel, juce::Justification::centredRight);
    styleLabel (statusLine, juce::Justification::centred);
    styleLabel (leftOutLine, juce::Justification::topLeft);
    leftOutLine.setFont (juce::Font (12.0f));
    leftOutLine.setColour (juce::Label::textColourId, juce::Colours::darkred);
    addChildComponent (leftOutLine);
    for (auto* c : std::initializer_list<juce::Component*> { &deviceGroup, &statusGroup, &deviceLabel, &recorderList, &mediaLabel, &mediaList,
                                                            &totalLabel, &capacityLabel, &fillBar, &volumeLabel, &volumeField, &closeMediaToggle,
                                                            &ejectToggle, &estimatedLabel, &bufferBar, &remainingLabel, &progressBar,
                                                            &statusLine, &burnButton })
        addAndMakeVisible (c);
    addChildComponent (imageButton);
    recorderList.setEditableText (false);
    recorderList.setJustificationType (juce::Justification::centredLeft);
    recorderList.setTextWhenNothingSelected ("No Devices Found");
    mediaList.setEditableText (false);
    mediaList.setJustificationType (juce::Justification::centredLeft);
    recorderList.addListener (this);
    mediaList.addListener (this);
    closeMediaToggle.setToggleState (true, juce::dontSendNotification);
    closeMediaToggle.setEnabled (false);
    ejectToggle.setToggleState (true, juce::dontSendNotification);
    bufferBar.setTextToDisplay ("Buffer");
    progressBar.setTextToDisplay ("Progress");
    burnButton.addListener (this);
    imageButton.addListener (this);
    setSize (400, 440);
    fillRecorderList();
}

DVDBurnComponent::~DVDBurnComponent()
{
    // The files made for the disc go unless a write that reads them is still under way.
    const bool writing = burnThread != nullptr || isWritingImage();
    stopTimer();
    // A drive scan under way ends on its own; what it finds goes with it.
    if (scanThread != nullptr)
    {
        scanThread->signalThreadShouldExit();
        workerend::deleteLater (std::move (scanThread));
    }
    // A write under way is cancelled; the threads end on a thread of their own, holding what
    // they read, and report to nothing.
    if (session != nullptr)
        session->cancel = true;
    if (burnThread != nullptr)
    {
        burnThread->signalThreadShouldExit();
        workerend::deleteLater ([thread = burnThread.release(), shared = session]() mutable {
            delete thread;
            shared = nullptr;
        });
    }
    if (imageThread != nullptr)
    {
        imageThread->requestStop();
        workerend::deleteLater (std::move (imageThread));
    }
    session = nullptr;
    if (! writing)
        removeDiscFiles();
    recorderList.removeListener (this);
    mediaList.removeListener (this);
}

juce::DialogWindow* DVDBurnComponent::show (BurnMaterial m, const juce::String& title)
{
    auto dialog = std::make_unique<DVDBurnComponent>();
    dialog->takeMaterial (std::move (m));
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colours::lightgrey;
    options.content.setOwned (dialog.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}

void DVDBurnComponent::addFolder (const juce::String& path)
{
    material->add (new TreeObject (path));
    updateSizes();
}

void DVDBurnComponent::addDirectory (const juce::String& name)
{
    material->add (new DirObject (name));
    updateSizes();
}

void DVDBurnComponent::addFile (const juce::String& path)
{
    material->add (new FileObject (path));
    updateSizes();
}

void DVDBurnComponent::takeMaterial (BurnMaterial m)
{
    exportLayoutOn = exportLayoutOn || m.exportLayout;
    if (m.madeFilesFolder != juce::File())
        madeFilesFolder = m.madeFilesFolder;
    addLeftOut (m.leftOut);
    while (! m.nodes.isEmpty())
        material->add (m.nodes.removeAndReturn (0));
    updateSizes();
}

void DVDBurnComponent::addLeftOut (const juce::StringArray& lines)
{
    for (const auto& line : lines)
        leftOut.addIfNotAlreadyThere (line);
    if (leftOut.isEmpty())
        return;
    leftOutLine.setText ((leftOut.size() == 1 ? juce::String ("Not on the disc: ")
                                              : juce::String (leftOut.size()) + " entries are not on the disc, among them: ")
                             + leftOut[0],
                         juce::dontSendNotification);
    leftOutLine.setTooltip (describeLeftOut (leftOut, 40));
    leftOutLine.setVisible (true);
}

//==============================================================================
void DVDBurnComponent::fillRecorderList()
{
    recorders.clear();
    recorderList.clear (juce::dontSendNotification);
    scanning = true;
    scanThread = std::make_unique<ScanThread> (*this);
}

void DVDBurnComponent::recordersFound (std::vector<Found> found)
{
    for (auto& f : found)
    {
        recorderList.addItem (f.recorder->displayName, f.itemId);
        recorders.add (f.recorder.release());
    }
    scanning = false;
    if (! recorders.isEmpty())
    {
        recorderList.setText (recorders[0]->displayName, juce::sendNotificationAsync);
        imageButton.setVisible (false);
        return;
    }
    // Nothing to burn on: the same disc can still be written as an image.
    imageButton.setVisible (true);
    showStatus ("No disc recorder found: use Write Image for an ISO image file");
}

std::optional<MediaKind> DVDBurnComponent::mediaKindOf (int type)
{
    switch (type)
    {
        case 1: case 2: case 3:
            return MediaKind::cd;
        case 4: case 5: case 6: case 7: case 9: case 10:
            return MediaKind::dvd;
        case 8: case 11: case 13:
            return MediaKind::dualLayerDvd;
        default:
            return std::nullopt;
    }
}

uint64_t DVDBurnComponent::capacityOf (MediaKind kind)
{
    return infoOf (kind).capacity;
}

void DVDBurnComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &recorderList)
    {
        supportsCd = supportsDvd = supportsDualLayer = false;
        mediaList.clear (juce::dontSendNotification);
        capacityLabel.setText ("0", juce::dontSendNotification);
        chosenKind.reset();
        chosenRecorder = recorders[recorderList.getSelectedItemIndex()];
        if (chosenRecorder == nullptr)
            return;
        DiscFormat format;
        if (! format.initialize (chosenRecorder, formatClientName))
        {
            logPrintf ("DVDBurnComponent: %s", format.errorText.toRawUTF8());
            return;
        }
        for (int i = 0; i < format.getSupportedMediaTypeCount(); ++i)
            if (const auto kind = mediaKindOf (format.getSupportedMediaType (i)))
            {
                supportsCd = supportsCd || *kind == MediaKind::cd;
                supportsDvd = supportsDvd || *kind == MediaKind::dvd;
                supportsDualLayer = supportsDualLayer || *kind == MediaKind::dualLayerDvd;
            }
        for (const auto& k : kindTable)
            if ((k.kind == MediaKind::cd && supportsCd) || (k.kind == MediaKind::dvd && supportsDvd)
                || (k.kind == MediaKind::dualLayerDvd && supportsDualLayer))
                mediaList.addItem (k.text, k.id);
        if (format.getSupportedMediaTypeCount() == 0 || mediaList.getNumItems() == 0)
            return;
        if (supportsDvd)
            mediaList.setSelectedId (infoOf (MediaKind::dvd).id, juce::sendNotificationAsync);
        else
            mediaList.setSelectedItemIndex (0, juce::sendNotificationAsync);
        return;
    }
    if (box == &mediaList)
    {
        chosenKind.reset();
        const int id = mediaList.getSelectedId();
        if (id == 0)
        {
            capacityLabel.setText ("0", juce::dontSendNotification);
            return;
        }
        for (const auto& k : kindTable)
            if (k.id == id)
                chosenKind = k.kind;
        updateSizes();
    }
}

void DVDBurnComponent::updateSizes()
{
    uint64_t capacity = 0;
    if (chosenKind)
    {
        capacity = capacityOf (*chosenKind);
        capacityLabel.setText (infoOf (*chosenKind).capacityText, juce::dontSendNotification);
    }
    uint64_t total = 0;
    for (auto* node : *material)
        total += node->getSizeOnDisc();
    if (chosenKind == MediaKind::cd)
        totalLabel.setText (juce::String::formatted ("%0.0lfMB", (double) total / 1048576.0), juce::dontSendNotification);
    else
        totalLabel.setText (juce::String::formatted ("%0.1lfGB", (double) total / 1073741824.0), juce::dontSendNotification);
    mediaFill = total > 0 && chosenKind ? juce::jmin (1.0, (double) total / (double) capacity) : 0.0;
    fillBar.repaint();
    // "Cancel" stays usable for the whole burn; "Burn" waits until the last burn or image
    // write has ended.
    const bool threadsLeft = burnThread != nullptr || imageThread != nullptr;
    burnButton.setEnabled (burning || (! threadsLeft && total <= capacity));
    imageButton.setEnabled (! threadsLeft);
}

//==============================================================================
void DVDBurnComponent::buttonClicked (juce::Button* b)
{
    if (b == &imageButton)
    {
        chooseImageFile();
        return;
    }
    if (b != &burnButton)
        return;
    if (burning)
    {
        // The write stops after its current block; until the thread has ended, Burn waits.
        if (session != nullptr)
            session->cancel = true;
        setBurning (false);
        return;
    }
    if (burnThread != nullptr || imageThread != nullptr)
        return;
    burnVolumeName = volumeField.getText();
    burnEject = ejectToggle.getToggleState();
    session = std::make_shared<Session> (*this);
    setBurning (true);
    showStatus ("Please wait...");
    makeDiscFiles();
    burnThread = std::make_unique<BurnThread> (*session, session.get(), access.make);
    startTimer (50);
}

void DVDBurnComponent::setBurning (bool flag)
{
    burnButton.setButtonText (flag ? "Cancel" : "Burn");
    burning = flag;
    updateSizes();
}

void DVDBurnComponent::timerCallback()
{
    // Threads that have ended go (no wait: their run is over); Burn comes back once none is left.
    if (burnThread != nullptr && ! burnThread->isThreadRunning())
        burnThread = nullptr;
    if (imageThread != nullptr && ! imageThread->isThreadRunning())
        imageThread = nullptr;
    if (burnThread == nullptr && imageThread == nullptr)
    {
        stopTimer();
        updateSizes();
    }
}

void DVDBurnComponent::showStatus (const juce::String& text)
{
    statusText = text;
    statusLine.setText (text, juce::dontSendNotification);
    repaint();
}

void DVDBurnComponent::burnStatusChanged (const juce::var& message)
{
    const auto action = message["action"].toString();
    if (action == "change")
    {
        // The burn names what a folder tree leaves off the disc in its status; it stays shown.
        const auto text = message["msg"].toString();
        if (text.startsWith ("Not on the disc: "))
            addLeftOut ({ text.fromFirstOccurrenceOf ("Not on the disc: ", false, false) });
        else
            showStatus (text);
        return;
    }
    if (action != "burnstatus")
        return;
    static const char* const texts[] = { "Validating current media...", "Formatting media...", "Initializing hardware...",
                                         "Optimizing laser intensity...", "Writing...", "Finalizing writing...", "Please Wait!" };
    const int current = (int) message["currentBurnAction"];
    if (current < 0 || current > 6)
        return;
    statusLine.setText (texts[current], juce::dontSendNotification);
    if (current == DiscMedia::writingData)
    {
        updateTimes ((int) message["totalTime"], (int) message["remainingTime"]);
        setBufferFill ((int) message["usedSystemBuffer"], (int) message["totalSystemBuffer"]);
        setProgress ((int) message["lastWrittenLba"] - (int) message["startLba"], (int) message["sectorCount"]);
    }
    repaint();
}

juce::String DVDBurnComponent::timeText (const juce::String& caption, int seconds)
{
    if (seconds < 1)
        return caption + "0:00";
    return caption + juce::String::formatted ("%d:%02d", seconds / 60, seconds % 60);
}

void DVDBurnComponent::updateTimes (int total, int remaining)
{
    estimatedLabel.setText (timeText ("Estimated Time: ", total), juce::dontSendNotification);
    remainingLabel.setText (timeText ("Time Left: ", remaining), juce::dontSendNotification);
}

void DVDBurnComponent::setBufferFill (int used, int total)
{
    double fill = 0.0;
    if (used != 0 && total != 0)
    {
        // A drive that reports more in use than its buffer holds shows nearly full, not full.
        fill = (double) used / (double) total;
        if (fill > 1.0)
            fill = 0.99;
    }
    bufferFill = juce::jmax (0.0, fill);
    bufferBar.repaint();
}

void DVDBurnComponent::setProgress (int done, int total)
{
    progressValue = total != 0 ? juce::jlimit (0.0, 1.0, (double) done / (double) total) : 0.0;
    progressBar.repaint();
}

//==============================================================================
void DVDBurnComponent::chooseImageFile()
{
    const auto volume = volumeField.getText().trim();
    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                           .getChildFile ((volume.isEmpty() ? juce::String ("disc") : juce::File::createLegalFileName (volume)) + ".iso");
    chooser = std::make_unique<juce::FileChooser> ("Write disc image", start, "*.iso", desktopFileDialogsAvailable());
    juce::Component::SafePointer<DVDBurnComponent> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting, [self] (const juce::FileChooser& fc) {
        const auto chosen = fc.getResult();
        if (self != nullptr && chosen != juce::File())
            self->writeImage (chosen.getFileExtension().isEmpty() ? chosen.withFileExtension ("iso") : chosen);
    });
}

void DVDBurnComponent::writeImage (const juce::File& target)
{
    if (burning || burnThread != nullptr || imageThread != nullptr)
        return;
    burnVolumeName = volumeField.getText();
    progressValue = 0.0;
    showStatus ("Please wait...");
    makeDiscFiles();
    imageThread = std::make_unique<ImageThread> (*this, target);
    imageThread->startThread();
    updateSizes();
    startTimer (50);
}

void DVDBurnComponent::makeDiscFiles()
{
    if (madeFilesFolder == juce::File())
        return;
    // Whatever was there before the dialog made it stays when the dialog goes.
    madeTheFolder = madeTheFolder || ! madeFilesFolder.isDirectory();
    madeTheAutorun = madeTheAutorun || ! madeFilesFolder.getChildFile (ExportedMedia::autorunName).existsAsFile();
    const auto written = ExportedMedia::writeAutorunInf (madeFilesFolder);
    if (written.failed())
        logPrintf ("DVDBurnComponent: %s not written: %s", ExportedMedia::autorunName, written.getErrorMessage().toRawUTF8());
}

void DVDBurnComponent::removeDiscFiles()
{
    // Only what the dialog made goes: the folder itself only once it is empty.
    if (madeFilesFolder == juce::File())
        return;
    if (madeTheAutorun)
        madeFilesFolder.getChildFile (ExportedMedia::autorunName).deleteFile();
    if (madeTheFolder && madeFilesFolder.isDirectory() && madeFilesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 0)
        madeFilesFolder.deleteFile();
}

//==============================================================================
void DVDBurnComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (findColour (juce::Label::textColourId));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f, 0.5f);
}

void DVDBurnComponent::resized()
{
    const int w = getWidth();
    const int labelX = 16, fieldX = 160, fieldW = 184;
    deviceGroup.setBounds (8, 8, w - 16, 144);
    deviceLabel.setBounds (labelX, 32, 144, 24);
    recorderList.setBounds (fieldX, 32, fieldW, 24);
    mediaLabel.setBounds (labelX, 64, 144, 24);
    mediaList.setBounds (fieldX, 64, fieldW, 24);
    totalLabel.setBounds (labelX, 96, 144, 24);
    capacityLabel.setBounds (fieldX, 96, fieldW, 24);
    fillBar.setBounds (labelX, 124, w - 32, 20);
    statusGroup.setBounds (8, 156, w - 16, 252);
    volumeLabel.setBounds (labelX, 180, 144, 24);
    volumeField.setBounds (fieldX, 180, fieldW, 24);
    closeMediaToggle.setBounds (fieldX, 212, fieldW, 24);
    ejectToggle.setBounds (fieldX, 240, fieldW, 24);
    estimatedLabel.setBounds (labelX, 270, 144, 24);
    bufferBar.setBounds (fieldX, 272, fieldW, 20);
    remainingLabel.setBounds (labelX, 300, 144, 24);
    progressBar.setBounds (fieldX, 302, fieldW, 20);
    statusLine.setBounds (16, 336, w - 32, 24);
    leftOutLine.setBounds (16, 362, w - 32, 42);
    burnButton.setBounds (w - 16 - 70, getHeight() - 28, 70, 20);
    imageButton.setBounds (burnButton.getX() - 100, getHeight() - 28, 90, 20);
}
