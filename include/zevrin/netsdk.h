/*
 * Zevrin device client and stream receiver: libzevrin-netsdk.
 *
 * Overview
 * --------
 * A network HDMI encoder is controlled with a small text protocol tagged
 * "HDMI/1.0" over TCP: every exchange is one request and one response on a
 * fresh connection to the device's control port. After a PLAY request the
 * device sends its live stream as framed packets, on the same TCP connection
 * or as UDP datagrams to a port the client announces.
 *
 * This library offers:
 *  - a session (HDMI_NETSDK_Login/Logout) that only records where the device
 *    is and whom to tell about events; logging in makes no connection;
 *  - configuration reads and writes (HDMI_NETSDK_GetConfig/SetConfig) and a
 *    device reset (HDMI_NETSDK_Reset), each a synchronous exchange on the
 *    caller's thread;
 *  - a firmware upload (HDMI_NETSDK_Upgrade) that runs on a thread of its own
 *    and reports through the session's event callback;
 *  - a live stream (HDMI_NETSDK_StartPlay/StopPlay) received by a worker
 *    thread that connects, asks for the stream, hands descriptions and frames
 *    to callbacks and reconnects by itself until stopped.
 *
 * Results
 * -------
 * NETSDK_OK (0) done, NETSDK_ERROR (-1) failed, NETSDK_NO_SESSION (-2) no
 * session given. HDMI_NETSDK_Init alone answers NETSDK_INIT_STARTED (1) or
 * NETSDK_INIT_FAILED (0). Functions that create an object return it or NULL.
 * NULL handles are accepted everywhere. No function prints anything.
 *
 * Threads
 * -------
 * Every function may be called from any thread. Configuration commands and
 * the reset block their caller for at most the 3000 ms connect time-out plus
 * the send and receive waits; they may run on several threads at once, also
 * on one session. A device's reply is read with two bounds: each wait for
 * more bytes ends after the command's time-out, and the whole reply after
 * twice that time-out, however the device spreads its bytes (a reply cut off
 * there is judged by what came). Callbacks never run on the caller's thread:
 *  - stream events (0..4) and the three stream callbacks run on the stream's
 *    worker thread; the callbacks of one stream never overlap each other;
 *  - upgrade events (1000..1004) run on the upgrade thread.
 * A callback must not call HDMI_NETSDK_Logout for its own session, since
 * Logout waits for the threads that make the callbacks. HDMI_NETSDK_StopPlay
 * from one of the stream's own callbacks is tolerated: it then returns at
 * once instead of waiting for the worker (see there), though stopping from
 * another thread is the intended use. Stopping another stream from a
 * callback blocks that callback until the other worker ends. Keep callbacks
 * short; the worker receives nothing while a callback runs.
 *
 * Ownership
 * ---------
 * A NetSession belongs to the caller from Login to Logout, a StreamSession
 * from StartPlay to StopPlay. A session must outlive the streams started on
 * it: Logout is safe once HDMI_NETSDK_StopPlay has returned for every stream
 * started on the session (also a StopPlay called from inside one of the
 * stream's callbacks), and not from any callback of the session. Records and bytes handed to a
 * callback are lent for the duration of the call only: copy what you keep.
 * Records the caller passes in (NetLoginInfo, PlayRequest) are copied.
 *
 * Records are plain C structs of 32-bit integer fields and fixed-size,
 * NUL-terminated text fields, in the order given here.
 *
 * Windows
 * -------
 * The library is libzevrin-netsdk.dll (32- and 64-bit), with the same
 * functions, records and behaviour; link its import library and put the DLL
 * beside the program. The functions use the C calling convention and are
 * exported under their plain names. In the 32-bit DLL every pointer in a
 * record is 4 bytes. HDMI_NETSDK_Init starts Winsock (WSAStartup) and each
 * HDMI_NETSDK_Exit that counts a start off stops it again (WSACleanup);
 * without Init the library starts Winsock itself once, on its first socket,
 * and keeps it for the process. A firmware path is UTF-8, as everywhere.
 */
#ifndef ZEVRIN_NETSDK_H
#define ZEVRIN_NETSDK_H

#include <stdint.h>

#include "zevrin/version.h" /* ZEVRIN_VERSION_MAJOR, _MINOR, _PATCH */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The DLL's exports, with undecorated names (the C calling convention). */
#if defined(ZEVRIN_NETSDK_BUILDING)
#define ZEVRIN_NETSDK_API __declspec(dllexport)
#else
#define ZEVRIN_NETSDK_API
#endif
#elif defined(__GNUC__)
#define ZEVRIN_NETSDK_API __attribute__((visibility("default")))
#else
#define ZEVRIN_NETSDK_API
#endif

/* ---------------------------------------------------------------------------
 * Results
 * ------------------------------------------------------------------------- */

#define NETSDK_OK 0            /**< done */
#define NETSDK_ERROR (-1)      /**< failed: no connection, a time-out, a refusal, a bad argument */
#define NETSDK_NO_SESSION (-2) /**< the session argument was NULL */
#define NETSDK_INIT_STARTED 1  /**< HDMI_NETSDK_Init: the network layer is started */
#define NETSDK_INIT_FAILED 0   /**< HDMI_NETSDK_Init: it is not */

/* ---------------------------------------------------------------------------
 * Session
 * ------------------------------------------------------------------------- */

/** Where the device is. Copied whole by HDMI_NETSDK_Login. */
typedef struct NetLoginInfo {
    char address[64]; /**< dotted IPv4 address or host name, NUL-terminated;
                           resolved afresh at every connection */
    int32_t port;     /**< the device's TCP control port (NETSDK_DEFAULT_PORT unless
                           the device was set otherwise) */
} NetLoginInfo;

/** The TCP control port a device listens on unless set otherwise. */
#define NETSDK_DEFAULT_PORT 15380

/** Opaque login handle. */
typedef struct NetSession NetSession;

/**
 * Session event callback.
 * @param session  the session the event belongs to
 * @param event    a NETSDK_EVENT_* code
 * @param data     NULL unless the event says otherwise; lent for the call
 * @param userData the user data given to HDMI_NETSDK_Login
 * Runs on the stream worker (events 0..4) or the upgrade thread
 * (1000..1004), possibly on both at once.
 */
typedef void (*NetEventCallback)(NetSession* session, int32_t event, void* data, void* userData);

/* Stream events (data is always NULL). */
#define NETSDK_EVENT_STREAM_CONNECTING 0     /**< before every connection attempt */
#define NETSDK_EVENT_STREAM_CONNECT_FAILED 1 /**< no TCP connection within 3000 ms */
#define NETSDK_EVENT_STREAM_STARTED 2        /**< the device accepted PLAY */
#define NETSDK_EVENT_STREAM_STOPPED 3        /**< a receive phase ended; onClosed follows */
#define NETSDK_EVENT_STREAM_PACKET_LOSS 4    /**< UDP: a gap, an unfinished or an oversized frame */

/* Upgrade events. */
#define NETSDK_EVENT_UPGRADE_START 1000    /**< first thing the upgrade thread does */
#define NETSDK_EVENT_UPGRADE_PROGRESS 1001 /**< data: int32_t* percentage sent, after every chunk */
#define NETSDK_EVENT_UPGRADE_SENT 1002     /**< the whole file is sent; waiting for the verdict */
#define NETSDK_EVENT_UPGRADE_OK 1003       /**< the device accepted the firmware */
#define NETSDK_EVENT_UPGRADE_FAIL 1004     /**< any failure; the last event of a failed run */

/**
 * Start the network layer (on Windows: Winsock). Keeps a start count; every
 * successful call is matched by one HDMI_NETSDK_Exit.
 * @return NETSDK_INIT_STARTED, or NETSDK_INIT_FAILED.
 */
ZEVRIN_NETSDK_API int HDMI_NETSDK_Init(void);

/**
 * Count one HDMI_NETSDK_Init off.
 * @return NETSDK_OK when a start was counted, NETSDK_ERROR otherwise.
 */
ZEVRIN_NETSDK_API int HDMI_NETSDK_Exit(void);

/**
 * Create a session. No connection is made and nothing is validated.
 * @param info      the device; copied whole (NULL gives NULL)
 * @param callback  event callback, may be NULL (no events are delivered)
 * @param userData  handed back as the callback's last argument
 * @return a new session, or NULL when info is NULL or memory runs out.
 * Never blocks.
 */
ZEVRIN_NETSDK_API NetSession* HDMI_NETSDK_Login(const NetLoginInfo* info, NetEventCallback callback, void* userData);

/**
 * Release a session. NULL is ignored. Blocks, without limit, until the
 * session's upgrade thread (if an upgrade was started) has ended, and until
 * the worker of every stream stopped from inside its own callback has ended
 * (such a worker calls nobody back; it finishes the step under way, which
 * may be a pause, a connection attempt or a PLAY exchange of a few seconds,
 * closes its sockets and frees its memory; see HDMI_NETSDK_StopPlay).
 * Safe exactly when HDMI_NETSDK_StopPlay has returned for every stream
 * started on the session; never call it from a callback of the session.
 */
ZEVRIN_NETSDK_API void HDMI_NETSDK_Logout(NetSession* session);

/**
 * Reset the device (command SYSTEM_RESET).
 * Blocks up to 3000 ms for the connection, then 1000 ms for the send and
 * for each receive wait, and 2000 ms for the whole reply.
 * @return NETSDK_OK accepted, NETSDK_ERROR failed or refused,
 *         NETSDK_NO_SESSION.
 */
ZEVRIN_NETSDK_API int HDMI_NETSDK_Reset(NetSession* session);

/* ---------------------------------------------------------------------------
 * Configuration
 * ------------------------------------------------------------------------- */

#define NETSDK_CFG_ACTUATOR_MOVE 1    /**< SetConfig, ActuatorMoveParams */
#define NETSDK_CFG_GET_VIDEOSRC 10000 /**< GetConfig, VideoSourceInfo */
#define NETSDK_CFG_GET_VIDEOENC 10002 /**< GetConfig, VideoEncoderConfig */
#define NETSDK_CFG_SET_VIDEOENC 10003 /**< SetConfig, VideoEncoderConfig */
#define NETSDK_CFG_GET_SYSINFO 10004  /**< GetConfig, SystemInfo */
#define NETSDK_CFG_GET_AUDIOSRC 10005 /**< GetConfig, AudioSourceInfo */
#define NETSDK_CFG_GET_AUDIOENC 10007 /**< GetConfig, AudioEncoderConfig */
#define NETSDK_CFG_SET_AUDIOENC 10008 /**< SetConfig, AudioEncoderConfig */

/** The picture at the device's input (GET_VIDEOSRC). */
typedef struct VideoSourceInfo {
    int32_t width;
    int32_t height;
    int32_t freq;
    int32_t scan;
} VideoSourceInfo;

/* Video codec values (VideoEncoderConfig.codec, StreamInfo.videoCodec,
 * VideoParams.videoCodec). */
#define NETSDK_VIDEO_CODEC_H264 0 /**< H.264 / AVC */
#define NETSDK_VIDEO_CODEC_HEVC 1 /**< H.265 / HEVC */

/* Audio codec values (AudioEncoderConfig.codec, StreamInfo.audioCodec,
 * AudioParams.audioCodec). */
#define NETSDK_AUDIO_CODEC_G711_ULAW 0 /**< G.711 mu-law, 8-bit samples */
#define NETSDK_AUDIO_CODEC_G711_ALAW 1 /**< G.711 A-law, 8-bit samples */
#define NETSDK_AUDIO_CODEC_AAC 2       /**< AAC */

/* Channel modes (StreamInfo.channelMode, AudioParams.channelMode). */
#define NETSDK_AUDIO_MONO 0
#define NETSDK_AUDIO_STEREO 1

/** The video encoder (GET_VIDEOENC, SET_VIDEOENC). */
typedef struct VideoEncoderConfig {
    int32_t codec; /**< a NETSDK_VIDEO_CODEC_* value */
    int32_t width;
    int32_t height;
    int32_t framerate;
    int32_t bitrate; /**< in the device's unit */
    int32_t rc;      /**< rate-control mode */
    int32_t keygop;  /**< key-frame interval */
    int32_t quality;
    int32_t profile;
} VideoEncoderConfig;

/** The device's identity (GET_SYSINFO): texts of at most 31 characters. */
typedef struct SystemInfo {
    char softver[32];
    char hardver[32];
    char serial[32];
    char model[32];
} SystemInfo;

/** The audio at the device's input (GET_AUDIOSRC). */
typedef struct AudioSourceInfo {
    int32_t samples;
    int32_t channel;
} AudioSourceInfo;

/** The audio encoder (GET_AUDIOENC, SET_AUDIOENC). */
typedef struct AudioEncoderConfig {
    int32_t enable;  /**< 1 on, 0 off */
    int32_t codec;   /**< a NETSDK_AUDIO_CODEC_* value */
    int32_t samples; /**< sample rate */
    int32_t channel;
    int32_t bitwidth;
    int32_t bitrate;
} AudioEncoderConfig;

/** An actuator move (ACTUATOR_MOVE). */
typedef struct ActuatorMoveParams {
    int32_t id;
    int32_t orient;
    int32_t angle;
} ActuatorMoveParams;

/**
 * Read a setting of the device.
 * @param session   the session
 * @param code      a reading NETSDK_CFG_GET_* code
 * @param record    the code's record, filled on success (not checked: it
 *                  must point to a record of the code's type)
 * @param reserved  ignored
 * @param timeoutMs time-out for the send and for each receive wait; the whole
 *                  reply may take twice this
 * @return NETSDK_OK done; NETSDK_ERROR failed (no connection, time-out,
 *         refusal, a missing key, or a code that is not a reading code; then
 *         nothing is sent); NETSDK_NO_SESSION.
 * On a refusal the record is untouched. When a key is missing from an
 * accepted answer, the fields read before it hold the new values, its own
 * field is 0 (or empty) and the later fields are unchanged.
 * Blocks up to 3000 ms for the connection, timeoutMs for the send and
 * 2 x timeoutMs for the reply.
 */
ZEVRIN_NETSDK_API int HDMI_NETSDK_GetConfig(NetSession* session, int32_t code, void* record, int32_t reserved,
                                            int32_t timeoutMs);

/**
 * Write a setting of the device. Every field of the record is sent; to
 * change one, read the record first, change the field, write it back.
 * Arguments, results and blocking as HDMI_NETSDK_GetConfig, with a writing
 * code (NETSDK_CFG_SET_*, NETSDK_CFG_ACTUATOR_MOVE); the record is only read.
 */
ZEVRIN_NETSDK_API int HDMI_NETSDK_SetConfig(NetSession* session, int32_t code, void* record, int32_t reserved,
                                            int32_t timeoutMs);

/* ---------------------------------------------------------------------------
 * Firmware upgrade
 * ------------------------------------------------------------------------- */

/**
 * Upload a firmware file in the background.
 * The call checks that path names a regular file and starts the upgrade
 * thread; the thread connects (2000 ms), sends the file as the body of an
 * UPGRADE request and waits up to 180 s of silence for the verdict, and no
 * more than 360 s for the whole verdict. It reports through the session's
 * callback, on the upgrade thread:
 * 1000, then 1001 after every 16 KiB chunk with the percentage sent, 1002
 * when all is sent, and exactly one of 1003 (accepted) or 1004 (failed).
 * @param session the session
 * @param path    UTF-8 path of the file (its first 127 bytes are used)
 * @return NETSDK_OK started; NETSDK_ERROR not started (nothing under path,
 *         or something that is not a regular file: a directory, a FIFO, a
 *         device, a socket; a file larger than 2^31-1 bytes; an upgrade of
 *         this session still running); NETSDK_NO_SESSION.
 * The file is opened without blocking, here and again on the thread, so a
 * FIFO cannot hold either of them.
 * Never blocks on the network. HDMI_NETSDK_Logout waits for the thread.
 */
ZEVRIN_NETSDK_API int HDMI_NETSDK_Upgrade(NetSession* session, const char* path);

/* ---------------------------------------------------------------------------
 * Live stream
 * ------------------------------------------------------------------------- */

/** Frame types (FrameInfo.type). Any other type is a video frame that is not
 *  a key frame. */
#define FRAME_TYPE_KEY 1   /**< video key frame */
#define FRAME_TYPE_AUDIO 3 /**< audio frame */

/** Transport values of PlayRequest; HDMI_NETSDK_StartPlay refuses others. */
#define STREAM_TRANSPORT_TCP 0 /**< the stream comes on the PLAY connection */
#define STREAM_TRANSPORT_UDP 1 /**< the stream comes as datagrams to a local port */

/** Opaque live stream handle. */
typedef struct StreamSession StreamSession;

/** A stream description. Nine 32-bit fields; width..videoCodec line up with
 *  the player's VideoParams and sampleRate..channelMode with AudioParams. */
typedef struct StreamInfo {
    int32_t hasVideo; /**< 1 when the stream carries video */
    int32_t width;
    int32_t height;
    int32_t videoCodec; /**< NETSDK_VIDEO_CODEC_HEVC, any other value H.264 */
    int32_t sampleRate;
    int32_t audioWord;   /**< carried unchanged */
    int32_t audioCodec;  /**< a NETSDK_AUDIO_CODEC_* value */
    int32_t audioBits;   /**< carried unchanged */
    int32_t channelMode; /**< NETSDK_AUDIO_MONO or NETSDK_AUDIO_STEREO */
} StreamInfo;

/** One frame. Also what HDMI_PLAYSDK_WriteFrame takes. */
typedef struct FrameInfo {
    int32_t type;           /**< FRAME_TYPE_KEY, FRAME_TYPE_AUDIO or another video type */
    int32_t length;         /**< payload bytes */
    uint32_t timestampLow;  /**< low 32 bits of the device's timestamp */
    uint32_t timestampHigh; /**< high 32 bits */
    const uint8_t* data;    /**< the payload */
} FrameInfo;

/** Called for each stream description, on the stream's worker. Result ignored. */
typedef int (*StreamInfoCallback)(NetSession* session, StreamSession* stream, const StreamInfo* info, void* userData);
/** Called for each frame delivered, on the stream's worker. Result ignored.
 *  frame and frame->data are valid only during the call. */
typedef int (*FrameCallback)(NetSession* session, StreamSession* stream, const FrameInfo* frame, void* userData);
/** Called once at the end of every receive phase, right after event 3. */
typedef void (*StreamClosedCallback)(NetSession* session, StreamSession* stream, void* userData);

/** How to receive a stream. Copied whole by HDMI_NETSDK_StartPlay. */
typedef struct PlayRequest {
    int32_t transport;               /**< STREAM_TRANSPORT_TCP or STREAM_TRANSPORT_UDP */
    StreamInfoCallback onStreamInfo; /**< may be NULL (over TCP no frame is then delivered) */
    FrameCallback onFrame;           /**< may be NULL */
    StreamClosedCallback onClosed;   /**< may be NULL */
    void* userData;                  /**< last argument of the three callbacks */
} PlayRequest;

/**
 * Start receiving the device's live stream.
 * Returns at once: connecting, the PLAY request, receiving and reconnecting
 * all run on the stream's worker thread, which also makes every callback and
 * raises the stream events through the session's callback. After a failed
 * connection the worker waits 3000 ms, after a refused PLAY 1000 ms, after a
 * receive phase it reconnects at once.
 * @param session the session (must outlive the stream)
 * @param request transport and callbacks; copied
 * @return the stream, or NULL when an argument is NULL, the transport is
 *         neither STREAM_TRANSPORT_TCP nor STREAM_TRANSPORT_UDP, or resources
 *         run out.
 */
ZEVRIN_NETSDK_API StreamSession* HDMI_NETSDK_StartPlay(NetSession* session, const PlayRequest* request);

/**
 * Stop a stream and release it. Does nothing when either argument is NULL.
 * What happens depends on the calling thread:
 *
 * From any thread but the stream's worker (the intended use), it blocks
 * until the worker has ended. The worker sees the stop between its steps and
 * finishes the step under way first, with its callbacks and events: a receive
 * wait (at most 1000 ms; event 3 and onClosed then run before StopPlay
 * returns), a connection attempt (up to 3000 ms; after a failure event 1
 * and the 3000 ms pause; after a success the PLAY exchange), or the PLAY
 * exchange (up to 4000 ms to send and 4000 ms for the reply, then the
 * 1000 ms pause after a refusal, or events 2 and 3 and onClosed after an
 * acceptance). So it may block for several seconds: about 12 s at worst,
 * plus a host name's look-up and the time callbacks take. The
 * handle is invalid afterwards, and no callback or event of the stream comes
 * after it returns.
 *
 * From the stream's own worker, i.e. inside any of its callbacks or inside
 * the session's event callback for one of its events 0..4, it cannot wait for
 * itself: it returns at once and does not release the stream. The handle
 * stays valid until that callback returns and must not be used after it.
 * From then on the stream calls nobody back (no further frame or
 * description, no event, no onClosed); the worker finishes the step under
 * way as above (a pause, connection attempt or PLAY exchange still runs to
 * its end), closes its sockets and frees the stream itself. A second call
 * for the same stream from that callback does nothing. HDMI_NETSDK_Logout
 * waits for such a worker (up to that step's bound), so logging out right
 * after the callback has returned is safe.
 */
ZEVRIN_NETSDK_API void HDMI_NETSDK_StopPlay(NetSession* session, StreamSession* stream);

#ifdef __cplusplus
}
#endif

#endif /* ZEVRIN_NETSDK_H */
