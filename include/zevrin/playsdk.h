/*
 * Zevrin player: libzevrin-playsdk.
 *
 * Overview
 * --------
 * A player turns the frames of one live stream into pictures in a window and
 * sound on the default sound device. Frames written with
 * HDMI_PLAYSDK_WriteFrame are copied into the player's frame store (350
 * frames, about 16 MB, allocated once). The player's decode worker reads them
 * in order, starting at the newest key frame, decodes video (H.264, HEVC) and
 * audio (AAC, G.711 A-law and mu-law) with FFmpeg in software, draws every
 * picture as soon as it is decoded and feeds the samples to the sound device.
 * There is no clock: pictures show when decoded; sound is paced by the device.
 * Each half (video, audio) is optional and chosen at open.
 *
 * Bounds
 * ------
 * Pictures of at most 8192 x 4320 pixels (35,389,440) are decoded; a stream
 * that declares a larger picture is not shown until a key frame within the
 * bound comes. Sample rates from 1000 to 192000 Hz are played; others fail
 * the open.
 *
 * Embedding a window
 * ------------------
 * On Linux the window handle is an X11 window id passed as a pointer:
 * (void*)(uintptr_t)xid. The player opens its own X connection (DISPLAY) and
 * makes a child window inside the given window that listens only to exposure,
 * so the caller keeps every mouse and key event. The child is placed on the
 * rectangle the stretch mode chooses; the rest of the caller's window is never
 * touched (paint it yourself, e.g. black). The window's size is read for every
 * picture, so resizing the window shows with the next picture. The window must
 * outlive the player; if it is destroyed first, the player stops drawing.
 *
 * On Windows (libzevrin-playsdk.dll) the handle is the HWND of the window to draw
 * in. The player makes no window of its own: for every picture it reads the
 * window's client size (GetClientRect), converts and scales the picture to
 * the stretch mode's rectangle as 32-bit pixels and puts them 1:1 into the
 * window's device context (GetDC, SetDIBitsToDevice, ReleaseDC), from the
 * player's decode thread. Only that rectangle of the client area is drawn;
 * the rest, and the window's messages, class and styles, stay the caller's.
 * What the caller paints there itself (WM_PAINT) shows until the next picture.
 * A handle that is not a window fails the open; once the window is destroyed,
 * pictures are dropped.
 *
 * Threads
 * -------
 * The decode worker (one per player) decodes and draws. The sound device's
 * thread plays. HDMI_PLAYSDK_WriteFrame runs on the caller's thread and meets
 * the worker only inside the frame store's lock; it never waits for decoding.
 * Calls on one handle must not overlap HDMI_PLAYSDK_ClosePlayer. Several
 * players may run side by side, each with its own threads.
 *
 * Ownership
 * ---------
 * A PlayerHandle belongs to the caller from OpenPlayer to ClosePlayer.
 * WriteFrame copies the frame's bytes before it returns. Parameter records are
 * read at open only.
 *
 * Results: PLAYSDK_OK (0) done, PLAYSDK_ERROR (-1) failed; OpenPlayer returns
 * a handle or NULL. NULL handles are accepted everywhere. Nothing is printed.
 */
#ifndef ZEVRIN_PLAYSDK_H
#define ZEVRIN_PLAYSDK_H

#include <stdint.h>

#include "zevrin/netsdk.h" /* FrameInfo, StreamInfo */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The DLL exports exactly the functions marked here; its users import them
 * (ZEVRIN_PLAYSDK_STATIC: the player's objects linked in, nothing to import). */
#if defined(ZEVRIN_PLAYSDK_BUILDING)
#define ZEVRIN_PLAYSDK_API __declspec(dllexport)
#elif defined(ZEVRIN_PLAYSDK_STATIC)
#define ZEVRIN_PLAYSDK_API
#else
#define ZEVRIN_PLAYSDK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEVRIN_PLAYSDK_API __attribute__((visibility("default")))
#else
#define ZEVRIN_PLAYSDK_API
#endif

#define PLAYSDK_OK 0       /**< done */
#define PLAYSDK_ERROR (-1) /**< failed: a NULL handle or frame, or a refused frame */

/** Opaque player handle. */
typedef struct PlayerObject* PlayerHandle;

/** The video half. Its fields line up with StreamInfo.width..videoCodec;
 *  zevrin/stream_params.h fills it from a StreamInfo. */
typedef struct VideoParams {
    int32_t width;      /**< > 0 */
    int32_t height;     /**< > 0 */
    int32_t videoCodec; /**< NETSDK_VIDEO_CODEC_HEVC, any other value H.264 */
} VideoParams;

/** The audio half. Its fields line up with StreamInfo.sampleRate..channelMode;
 *  zevrin/stream_params.h fills it from a StreamInfo. */
typedef struct AudioParams {
    int32_t sampleRate;  /**< PLAYSDK_MIN_SAMPLE_RATE..PLAYSDK_MAX_SAMPLE_RATE Hz;
                              other rates fail the open */
    int32_t audioWord;   /**< not read */
    int32_t audioCodec;  /**< NETSDK_AUDIO_CODEC_G711_ALAW, NETSDK_AUDIO_CODEC_AAC,
                              any other value G.711 mu-law */
    int32_t audioBits;   /**< not read */
    int32_t channelMode; /**< NETSDK_AUDIO_MONO, any other value stereo */
} AudioParams;

/** The sample rates a player plays, in Hz. */
#define PLAYSDK_MIN_SAMPLE_RATE 1000
#define PLAYSDK_MAX_SAMPLE_RATE 192000

/** Where in the window the picture goes (HDMI_PLAYSDK_SetVideoStretch). */
typedef enum StretchMode {
    StretchSource = 0, /**< any value but 1..3: the picture's own aspect, centred */
    StretchFill = 1,   /**< the whole window (the mode after open) */
    Stretch4x3 = 2,    /**< the largest centred 4:3 area */
    Stretch16x9 = 3    /**< the largest centred 16:9 area */
} StretchMode;

/**
 * Open a player.
 * @param window an X11 window id cast to a pointer, on Windows an HWND (see
 *               "Embedding a window"); needed when video is given
 * @param video  the video half, or NULL for none
 * @param audio  the audio half, or NULL for none
 * @return the player, or NULL on any failure (not a window, a width or height
 *         of 0 or less, a sample rate outside 1000..192000 Hz, no decoder, no
 *         sound device); everything made so far is released. With both NULL
 *         the player only stores frames.
 * Blocks while it sets up the X connection on Linux (an X server that does not
 * answer within 1 s fails the open, once connected) and the sound device, and with
 * audio while another player's stalled sound device finishes closing (the
 * sound library opens and closes one device at a time).
 */
ZEVRIN_PLAYSDK_API PlayerHandle HDMI_PLAYSDK_OpenPlayer(void* window, const VideoParams* video,
                                                        const AudioParams* audio);

/**
 * Close a player and free everything it holds. NULL is ignored. Blocks until
 * the decode worker has finished the frame in hand and the sound device has
 * stopped. Answers from the X server are waited for at most 1 s each, so
 * closing finishes within a few seconds even when the server has stopped
 * answering. The handle is invalid afterwards.
 */
ZEVRIN_PLAYSDK_API void HDMI_PLAYSDK_ClosePlayer(PlayerHandle player);

/**
 * Hand the player one frame. The payload is copied before the call returns;
 * never waits for decoding.
 * @return PLAYSDK_OK stored; PLAYSDK_ERROR for a NULL handle or frame, or a
 *         frame the store refuses (negative length, longer than the store).
 */
ZEVRIN_PLAYSDK_API int HDMI_PLAYSDK_WriteFrame(PlayerHandle player, const FrameInfo* frame);

/**
 * Set where pictures go (a StretchMode; any value is accepted). Used from
 * the next picture on; draws nothing itself.
 * @return PLAYSDK_OK set; PLAYSDK_ERROR for a NULL handle or a player
 *         without video.
 */
ZEVRIN_PLAYSDK_API int HDMI_PLAYSDK_SetVideoStretch(PlayerHandle player, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEVRIN_PLAYSDK_H */
