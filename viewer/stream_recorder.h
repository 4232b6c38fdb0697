// Records the dialog's stream, picture and sound, into MP4 files with the
// shared muxer while recording is switched on.
//
// One file per receive phase: it starts at the stream's description (at once
// when recording is switched on while the stream plays) and is closed when
// the phase ends (the stream is stopped, the device went away), when
// recording is switched off, and when the recorder goes away. A stream that
// comes back after a loss starts a new file. Files are named after the
// device and the time (zevrin-HOST-PORT-YYYYMMDD-HHMMSS.mp4).
//
// Threads. SetOn, OnStarting, Current and the signals belong to the
// user-interface thread; OnDescription, OnFrame, OnSessionEvent and OnClosed
// run on the stream worker. The muxer the worker feeds is guarded by m_lock:
// it is taken out under the lock before it is stopped (which blocks until its
// file is written and closed), so no feed call ever reaches a muxer that is
// being stopped or destroyed. The recorder must outlive the stream it sees.
#pragma once

#include "device_address.h"
#include "stream_tap.h"

#include "mux/stream_muxer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A file that was closed.
struct RecordingResult {
    QString path;   // the first file; a format change continues in path-2.mp4, ...
    int files = 0;  // files written (0: nothing was recorded)
    double seconds = 0;
    QString error;  // why the recording stopped early; empty when it did not
};

// What is being recorded now, for the indicator.
struct RecordingProgress {
    QString path;
    double seconds = 0;
    bool writing = false;  // a file is open (it opens at the first key frame)
};

class StreamRecorder : public QObject, public StreamTap {
    Q_OBJECT
public:
    // folder: where files go (made when recording is switched on).
    explicit StreamRecorder(QString folder);
    ~StreamRecorder() override;

    // On: makes the folder when it is missing and checks that files can be
    // written there; false with error (and still off) when not. Off closes
    // the file being written.
    bool SetOn(bool on, QString& error);
    bool On() const;
    // The recording running now, if any.
    std::optional<RecordingProgress> Current() const;

    void OnStarting(const DeviceAddress& device, int32_t transport) override;
    void OnDescription(const StreamInfo& info) override;
    void OnFrame(const FrameInfo& frame) override;
    void OnClosed() override;
    void OnSessionEvent(int32_t event) override;

signals:
    // A recording started, stopped or went on by a second.
    void changed();
    void fileClosed(const RecordingResult& result);
    // Recording could not go on and was switched off.
    void failed(const QString& error);

private:
    struct Recording {
        std::unique_ptr<zevrin::StreamMuxer> muxer;
        QString path;
    };

    // Under m_lock. Starts a file for the stream described by info.
    bool StartLocked(const StreamInfo& info, QString& error);
    // Off the lock: stops each muxer (writes and closes its file).
    std::vector<RecordingResult> Finish(std::vector<Recording> recordings);
    void FinishClosedPhases();
    void Tick();

    const QString m_folder;
    QTimer m_tick;  // while on: progress, and a file that can no longer be written

    mutable std::mutex m_lock;
    bool m_on = false;
    DeviceAddress m_device = DefaultDeviceAddress();
    std::optional<StreamInfo> m_description;  // of the receive phase running now
    std::optional<Recording> m_current;
    std::vector<Recording> m_closed;  // by the worker at the end of a phase; stopped on this thread
};
