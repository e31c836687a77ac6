#pragma once
// The burn dialog: lists the disc recorders, offers the media kinds the chosen one writes,
// compares the material's size with the kind's capacity, takes a volume name, starts and
// cancels the burn and follows its status, times, buffer and progress. On a machine without a
// recorder it says so and offers to write the same disc as an ISO image file instead.
#include "DialogKeys.h"
#include "BurnFiles.h"
#include "DiscBurner.h"
#include "ExportedMedia.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DVDBurnComponent : public juce::Component,
                         public juce::Button::Listener,
                         public juce::ComboBox::Listener,
                         public BurnThread::Listener,
                         private juce::Timer
{
public:
    // How the dialog finds and opens recorders; by default the system's drives.
    struct Recorders
    {
        std::function<juce::StringArray()> listIds;   // unique ids; empty when there is none or no disc master
        BurnThread::RecorderFactory make;
    };
    static Recorders systemRecorders();

    explicit DVDBurnComponent (Recorders recorders = systemRecorders());
    // Cancels a running burn or image write and lets it end in the background; it keeps the
    // material it reads until then.
    ~DVDBurnComponent() override;

    // Shows the material in a modal window that owns the dialog.
    static juce::DialogWindow* show (BurnMaterial material, const juce::String& title = "Burn Downloaded Video");

    void addFolder (const juce::String& path);
    void addDirectory (const juce::String& name);
    void addFile (const juce::String& path);
    void takeMaterial (BurnMaterial material);
    // Shows what stays off the disc, with what was shown before.
    void addLeftOut (const juce::StringArray& lines);
    void setExportLayout() { exportLayoutOn = true; }

    // The kind a physical media type belongs to (none for random-access disks, HD DVD, Blu-ray).
    static std::optional<MediaKind> mediaKindOf (int physicalMediaType);
    static uint64_t capacityOf (MediaKind kind);
    static juce::String timeText (const juce::String& caption, int seconds);

    void updateTimes (int total, int remaining);
    void setProgress (int done, int total);
    void setBufferFill (int used, int total);
    void updateSizes();

    // The disc as an image file: the same file system the recorder would get, written through a
    // temporary file beside the target. Runs on its own thread; the status line reports. True
    // from the start until the dialog has seen the thread end.
    void writeImage (const juce::File& target);
    bool isWritingImage() const { return imageThread != nullptr; }
    void chooseImageFile();

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    // Message thread: the burn's reports are posted there.
    void burnStatusChanged (const juce::var& message) override;
    void setBurning (bool burning);

    juce::OwnedArray<FileBaseObject>& files() { return *material; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isBurning() const noexcept { return burning; }
    // A burn's thread that the dialog has not yet seen end (after a Cancel it may still write).
    bool hasBurnThread() const noexcept { return burnThread != nullptr; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    std::optional<MediaKind> getChosenKind() const noexcept { return chosenKind; }
    double getMediaFill() const noexcept { return mediaFill; }
    double getBufferFill() const noexcept { return bufferFill; }
    double getProgress() const noexcept { return progressValue; }
    int getRecorderCount() const noexcept { return recorders.size(); }
    // The drives are looked for in the background when the dialog opens.
    bool isScanning() const noexcept { return scanning; }

    juce::GroupComponent deviceGroup { {}, "Device Information" }, statusGroup { {}, "Status" };
    juce::Label deviceLabel { {}, "Device:" }, mediaLabel { {}, "Media:" }, totalLabel { {}, "0" }, capacityLabel { {}, "0" },
        volumeLabel { {}, "Volume Name:" }, estimatedLabel { {}, "Estimated Time: 00:00" }, remainingLabel { {}, "Time Left: 00:00" },
        statusLine;
    // What the collection of the material left out (unreadable folders, links, the console's own
    // files); shown from the start, before any burn, with the whole list as its tip.
    juce::Label leftOutLine;
    juce::StringArray leftOut;
    juce::ComboBox recorderList, mediaList;
    juce::TextEditor volumeField;
    juce::ToggleButton closeMediaToggle { "Close Media" }, ejectToggle { "Eject when finished" };
    juce::TextButton burnButton { "Burn" }, imageButton { "Write Image" };

private:
    class Session;
    class ImageThread;
    class ScanThread;
    struct Found
    {
        int itemId;
        std::unique_ptr<DiscRecorder> recorder;
    };
    void fillRecorderList();
    void recordersFound (std::vector<Found> found);
    void showStatus (const juce::String& text);
    void timerCallback() override;

    Recorders access;
    // Shared with a running burn or image write, which may outlive the dialog.
    std::shared_ptr<juce::OwnedArray<FileBaseObject>> material = std::make_shared<juce::OwnedArray<FileBaseObject>>();
    juce::OwnedArray<DiscRecorder> recorders;
    DiscRecorder* chosenRecorder = nullptr;
    juce::String statusText;
    std::optional<MediaKind> chosenKind;
    bool supportsCd = false, supportsDvd = false, supportsDualLayer = false;
    bool burning = false;
    bool exportLayoutOn = false;
    // The material's folder for the files made for the disc, written when a burn or image starts.
    juce::File madeFilesFolder;
    bool madeTheFolder = false, madeTheAutorun = false;
    void makeDiscFiles();
    void removeDiscFiles();
    juce::String burnVolumeName;
    bool burnEject = true;
    double mediaFill = 0.0, bufferFill = 0.0, progressValue = 0.0;
    juce::ProgressBar fillBar { mediaFill }, bufferBar { bufferFill }, progressBar { progressValue };
    std::shared_ptr<Session> session;   // of the last burn
    std::unique_ptr<BurnThread> burnThread;
    std::unique_ptr<ImageThread> imageThread;
    std::unique_ptr<ScanThread> scanThread;
    bool scanning = true;
    std::unique_ptr<juce::FileChooser> chooser;

    // Several of its buttons act on the fields: Return is left to the one with the keyboard.
    DialogKeys keys { *this, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DVDBurnComponent)
};
