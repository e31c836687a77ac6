#pragma once
// TBaseDisplay: the replay tool's model of the screen, and the decoded-picture hand-over.
//
// Threads:
// - replay thread (frame dispatcher, decoders): the segment setters, ParseFrameText,
//   SetFrameTime, PlayAudio, ShowRgbPicture / ShowYuvPicture, SetLayout, IsRgbOnly;
// - user-interface thread (main form): the option fields, ClearFrameText, Resize,
//   SetLayout, SelectAt and the other hit tests, the picture setters, recording;
// - render thread: reads everything. Fixed texts are zero-terminated 80-char arrays
//   (a reader sees an old or a new text, never an unterminated one); the string lists
//   and the VSD history are read through lockedTexts() / copyVsdHistory(), which hold
//   the model's text lock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MMAudio;

constexpr int vcrSegmentCount = 16;
constexpr int vcrLayoutCount = 11;
constexpr int vcrTextSize = 80;
constexpr int vcrVsdHistorySize = 750;
constexpr int vcrEmbeddedStripHeight = 22;
constexpr int vcrGraphStripHeight = 200;

// Segments of each layout index (layout 8 has 25 but no viewport is placed).
constexpr int vcrLayoutSegments[vcrLayoutCount] = { 1, 4, 6, 9, 16, 6, 10, 13, 25, 12, 3 };
int vcrSegmentsOfLayout(int layout);

// One frame's analytics ("VSD:" lines), 268 bytes little-endian on the wire.
struct VsdRecord
{
    int32_t EM0 = 0;
    int32_t EM1 = 0;
    int32_t EM2 = 0;
    int8_t M[8][16] = {};
    int8_t FM[4][16] = {};
    int32_t F[16] = {};
};
static_assert(sizeof(VsdRecord) == 268);

struct VcrRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

struct VcrMotionZone
{
    int a = 0, b = 0, c = 0, d = 0;
};

// A zero-terminated fixed text; copy() keeps at most 79 characters.
struct VcrText
{
    char text[vcrTextSize] = {};
    void copy(const char* s);
    void copy(const std::string& s) { copy(s.c_str()); }
    void clear() { text[0] = 0; }
    std::string str() const { return std::string(text); }
};

// A stored RGB24 picture: three bytes a pixel, blue first, rows top to bottom, no padding.
struct VcrStoredPicture
{
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    bool isSet() const { return !rgb.empty(); }
};

// Indices of the 18 frame texts.
enum VcrFrameText
{
    ftSiteId, ftVersion, ftNumber, ftName, ftDate, ftTime, ftMilliseconds, ftLocale, ftUtcOffset,
    ftGpsTime, ftLatitude, ftLongitude, ftSpeed, ftCourse, ftZone, ftTacho, ftVehicleData, ftCfm,
    ftCount
};

// The text data of the selected segment, replaced at every parse of that segment.
struct VcrFrameTexts
{
    std::array<std::string, ftCount> texts;
    std::vector<std::string> drawingLines;       // "DRAW:" values
    std::vector<std::string> presentationLines;  // "PRESENTATION:" values
    std::vector<std::string> keyedLines;         // every key-and-value line, whole
};

// A decoded planar picture as the decoder hands it over (FFmpeg pixel format number).
struct VcrYuvPicture
{
    const uint8_t* planes[3] = {};
    int lineSizes[3] = {};
    int pixelFormat = -1;
    int width = 0, height = 0;
};

class TBaseDisplay
{
public:
    using ChangeCameraCallback = std::function<void(int camera, int time)>;

    TBaseDisplay();
    virtual ~TBaseDisplay();
    TBaseDisplay(const TBaseDisplay&) = delete;
    TBaseDisplay& operator=(const TBaseDisplay&) = delete;

    // ---- operations the concrete display implements -----------------------------
    virtual int SetOutputWindow(void* window, int width, int height) = 0;
    // A decoded picture of a segment, packed BGR24 (width * 3 bytes a row), valid only
    // during the call: the display copies what it keeps.
    virtual int ShowRgbPicture(int segment, int width, int height, const uint8_t* bgr) = 0;
    virtual int ShowYuvPicture(int segment, const VcrYuvPicture& picture) = 0;
    virtual int Resize(int width, int height) = 0;
    // Answers the layout's segment count.
    virtual int SetLayout(int index) = 0;
    virtual int SetSegViewport(int segment, int x, int y, int width, int height) = 0;
    virtual int SelectAt(int x, int y) = 0;
    virtual int SelectedSegment() = 0;
    virtual int HighlightSegment(int n) = 0;
    virtual int SegmentAt(int x, int y) = 0;
    virtual bool IsRgbOnly() = 0;
    virtual int QueryState() = 0;
    virtual void ShowIdlePicture(int segment) = 0;
    virtual void ShowSecondPicture(int segment) = 0;
    virtual void ShowThirdPicture(int segment) = 0;
    virtual void SetIdlePicture(const uint8_t* rgb, int width, int height) = 0;
    virtual void SetSecondPicture(const uint8_t* rgb, int width, int height) = 0;
    virtual void SetBackgroundPicture(const uint8_t* rgb, int width, int height) = 0;
    virtual int SetSegRect(int segment, int x, int y, int width, int height) = 0;
    virtual void SetOverlayPicture(const uint8_t* rgb, int width, int height) = 0;
    virtual void SetThirdPicture(const uint8_t* rgb, int width, int height) = 0;
    virtual int SaveSnapshot(const std::string& file) = 0;
    virtual int StartRecording(const std::string& file, int start, int length) = 0;
    virtual int StopRecording() = 0;
    virtual int SetRecordingKind(int kind) = 0;
    virtual int IsRecording() = 0;
    // Why the last recording that ended could not be written whole, once; empty when it was.
    virtual std::string TakeRecordingFailure() { return {}; }

    // ---- model operations ---------------------------------------------------------
    int GetLayout() const { return layoutIndex; }
    int SegmentCount() const { return vcrSegmentsOfLayout(layoutIndex); }
    int SetSegCamera(int segment, int camera, bool showIdle);
    int GetSegCamera(int segment) const;
    int FindCameraSegment(int first, int camera) const;
    void SetSegTimeText(int segment, const char* text);
    void SetSegName(int segment, const char* text);
    void SetSegLocale(int segment, const char* text);
    void SetSegUtcOffset(int segment, int offset);
    void SetFrameTime(uint32_t seconds, int milliseconds);
    // record: the whole audio record (28-byte header first); data: its samples.
    int PlayAudio(const uint8_t* record, const uint8_t* data, int length);
    void SetStatusText(const char* text);
    void ClearFrameText();
    void NotifyCameraChange(int camera, int time);
    void SetDiagnostics(int show, int decodedFrames);
    void SetEmbeddedData(int on);
    void SetVsdGraph(int on);
    void ResizeImages();
    // length 0: the text ends at its zero byte. Never throws.
    void ParseFrameText(int segment, const char* text, int length);

    // Render-thread reads of the lists and the VSD history.
    VcrFrameTexts copyFrameTexts() const;
    std::string frameText(VcrFrameText which) const;
    // Record i of the history, 0 = newest.
    VsdRecord vsdRecord(int i) const;
    std::vector<VsdRecord> copyVsdHistory() const;

    // ---- fields (declared order of the model) ---------------------------------------
    ChangeCameraCallback changeCamera;
    MMAudio* audioPlayer = nullptr;   // owned by the concrete display
    int panelWidth = 0, panelHeight = 0;
    VcrRect viewports[vcrSegmentCount];
    VcrRect segmentRects[vcrSegmentCount];
    int segCamera[vcrSegmentCount] = {};
    VcrText segName[vcrSegmentCount];
    VcrText segTimeText[vcrSegmentCount];
    VcrText statusText;
    int segAlias[vcrSegmentCount] = {};
    uint32_t activityMasks[vcrSegmentCount][16] = {};
    VcrMotionZone motionZones[vcrSegmentCount][16];

    VcrStoredPicture idlePicture, secondPicture, thirdPicture, backgroundPicture, overlayPicture;
    bool rgbOnly = true;
    int layoutIndex = 0;
    int diagnostics = 0;
    int displayActivity = 0, displayVmd = 0, displayAnalytics = 0;
    int embeddedDataStrip = 0;
    int graphStrip = 0;
    int graphRows[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0 };
    int graphColumn = 0;
    int rememberedGraphStrip = 0;
    int decodedFrameCount = 0;
    int frameNumber = 0;
    uint32_t frameSeconds = 0;
    int frameMilliseconds = 0;
    int maintainAspect = 0;
    VcrText timeFormat;
    VcrText dateFormat;
    int speedUnits = 0;
    int gpsItems[8] = { 0, 1, 1, 1, 0, 0, 0, 0 };
    int frameCamera = 0;
    int segUtcOffset[vcrSegmentCount] = {};
    VcrText segLocale[vcrSegmentCount];

protected:
    // The model half of SetLayout: stores the index, moves the graph strip setting,
    // clears segment 0's activity words and zones, then ResizeImages. The concrete
    // display clears its selection and shows the idle pictures.
    void ApplyLayoutModel(int index);
    // Clears the activity words and motion zones of one segment.
    void ClearSegmentActivity(int segment);
    static void StorePicture(VcrStoredPicture& to, const uint8_t* rgb, int width, int height, bool zerosWhenNull);

private:
    void parseFrameTextLocked(int segment, const char* text, size_t length);

    mutable std::mutex textLock;   // frameTexts and the VSD ring
    VcrFrameTexts frameTexts;
    std::vector<VsdRecord> vsdRing;   // vcrVsdHistorySize records
    int vsdNewest = 0;                // ring index of record 0
};

// A display that only keeps the model: pictures handed to it are counted and the last
// one of each segment kept. The replay tool's tests, benchmarks and fuzzers use it;
// the drawing display derives from TBaseDisplay itself.
class TModelDisplay : public TBaseDisplay
{
public:
    TModelDisplay();
    ~TModelDisplay() override;

    int SetOutputWindow(void* window, int width, int height) override;
    int ShowRgbPicture(int segment, int width, int height, const uint8_t* bgr) override;
    int ShowYuvPicture(int segment, const VcrYuvPicture& picture) override;
    int Resize(int width, int height) override;
    int SetLayout(int index) override;
    int SetSegViewport(int segment, int x, int y, int width, int height) override;
    int SelectAt(int x, int y) override;
    int SelectedSegment() override;
    int HighlightSegment(int n) override;
    int SegmentAt(int x, int y) override;
    bool IsRgbOnly() override { return rgbOnly; }
    int QueryState() override { return 0; }
    void ShowIdlePicture(int segment) override;
    void ShowSecondPicture(int segment) override;
    void ShowThirdPicture(int segment) override;
    void SetIdlePicture(const uint8_t* rgb, int width, int height) override;
    void SetSecondPicture(const uint8_t* rgb, int width, int height) override;
    void SetBackgroundPicture(const uint8_t* rgb, int width, int height) override;
    int SetSegRect(int segment, int x, int y, int width, int height) override;
    void SetOverlayPicture(const uint8_t* rgb, int width, int height) override;
    void SetThirdPicture(const uint8_t* rgb, int width, int height) override;
    int SaveSnapshot(const std::string& file) override { return 0; }
    int StartRecording(const std::string& file, int start, int length) override { return 0; }
    int StopRecording() override { return 0; }
    int SetRecordingKind(int kind) override { return 0; }
    int IsRecording() override { return recording; }

    struct SegmentPictures
    {
        int rgbCount = 0, yuvCount = 0, idleCount = 0;
        int width = 0, height = 0;
        std::vector<uint8_t> lastBgr;
        uint32_t lastShownAt = 0;   // vcrNowMs() of the last picture
    };
    SegmentPictures pictures(int segment) const;
    int totalPictures() const;

    int recording = 0;
    int selected = 0;   // 1-based selected segment, 0 none

private:
    mutable std::mutex pictureLock;
    SegmentPictures shown[vcrSegmentCount];
};
