#pragma once
// What the replay thread hands to TDecode::DecodeFrame with each frame's bytes.
// Built and consumed on the replay thread only.

#include <cstdint>

// Frame kinds (entry kinds of the index, frame types of the dispatcher).
enum VcrFrameKind : int32_t
{
    vcrKindPicture = 0,      // JPEG of an older recording without type flags
    vcrKindVideoKey = 2,     // MPEG-4 or H.264 key frame
    vcrKindVideoDelta = 3,
    vcrKindAudio = 4,
    vcrKindLayout = 8,       // text with "ViewerLayout." keys
    vcrKindXmlInfo = 12,
    vcrKindData15 = 15,
    vcrKindData16 = 16,
    vcrKindData17 = 17,
    vcrKindData18 = 18,
    vcrKindText = 19,
};

// Audio selection values.
enum VcrAudioSelection : int32_t
{
    vcrAudioNone = 0,
    vcrAudioChannel1 = 1,
    vcrAudioChannel2 = 2,
    vcrAudioShownCamera = 3,
    vcrAudioBoth = 4,
};

struct FrameDescriptor
{
    int32_t kind = 0;
    int32_t audioSelection = 0;
    int32_t entryCamera = 0;       // camera number minus one
    int32_t viewByte = 0;          // display segment the recording put the camera in, 0 = none
    uint32_t dueClock = 0;         // vcrNowMs() value at which the frame is due, 0 = at once
    int32_t showMilliseconds = 0;  // 1: the time text carries milliseconds
    int32_t layoutPlusOne = 0;     // layout index + 1, 0 = leave the layout
    uint32_t cameraMaskLow = 0;    // cameras 1..32 to decode and show
    uint32_t cameraMaskHigh = 0;   // cameras 33..64
};

// The entry kind for an index entry's 32-bit flag word.
int vcrKindFromFlags(uint32_t flags);
