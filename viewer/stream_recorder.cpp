/*
 * Records the stream into MP4 files, one muxer per recording, while recording is switched on.
 * Stream callbacks arrive on the stream worker and share the on switch, device, description,
 * current recording and closed list with the user-interface thread under m_lock. Muxers are
 * started under the lock but stopped only outside it, through Finish. Finish runs on the
 * user-interface thread, reached by queued calls from the worker, or in the destructor. A
 * one-second timer emits changed and catches a muxer that has failed.
 */
#include "stream_recorder.h"

#include "output_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace {

// Period of the timer that refreshes progress and checks for a failed muxer.
constexpr int kTickMs = 1000;

// The muxer's notices go to the viewer's log.
void LogNotice(const std::string& text)
{
    std::fprintf(stderr, "zevrin: %s\n", text.c_str());
}

}  // namespace

StreamRecorder::StreamRecorder(QString folder) : m_folder(std::move(folder))
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &StreamRecorder::Tick);
}

StreamRecorder::~StreamRecorder()
{
    // Every open muxer is taken out under the lock and stopped after the lock is released, because
    // stopping waits for the writer. The results are dropped here, so no signal is emitted.
    std::vector<Recording> open;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_current)
            open.push_back(std::move(*m_current));
        m_current.reset();
        for (Recording& closed : m_closed)
            open.push_back(std::move(closed));
        m_closed.clear();
    }
    Finish(std::move(open));
}

bool StreamRecorder::SetOn(bool on, QString& error)
{
    // Asking for the current state again does nothing and succeeds.
    if (on == On())
        return true;
    if (!on) {
        // Only the current muxer is taken here; muxers already in m_closed are stopped by their
        // queued FinishClosedPhases.
        std::vector<Recording> open;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_on = false;
            if (m_current)
                open.push_back(std::move(*m_current));
            m_current.reset();
        }
        m_tick.stop();
        for (const RecordingResult& result : Finish(std::move(open)))
            emit fileClosed(result);
        emit changed();
        return true;
    }

    // The folder checks come before m_on changes, so a failure leaves recording off and the timer
    // stopped.
    const QString shown = QDir::toNativeSeparators(m_folder);
    if (!QDir().mkpath(m_folder)) {
        error = QStringLiteral("The folder %1 cannot be made.").arg(shown);
        return false;
    }
    if (!QFileInfo(m_folder).isWritable()) {
        error = QStringLiteral("The folder %1 cannot be written.").arg(shown);
        return false;
    }
    bool started = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Switched on while the stream plays: from now on.
        if (m_description && !StartLocked(*m_description, error))
            return false;
        // Without a description, switching on only arms the recorder; OnDescription opens the file
        // later and signals changed then.
        m_on = true;
        started = m_current.has_value();
    }
    m_tick.start();
    if (started)
        emit changed();
    return true;
}

bool StreamRecorder::On() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_on;
}

std::optional<RecordingProgress> StreamRecorder::Current() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_current)
        return std::nullopt;
    // writing becomes true once the muxer has an output file open; before that, the indicator
    // shows no time.
    const zevrin::StreamMuxerStatus status = m_current->muxer->status();
    return RecordingProgress{m_current->path, status.seconds, !status.currentOutput.empty()};
}

// Needs m_lock held. The name comes from m_device and the current time, numbered if already taken.
// On failure, m_current stays as it was and error names the path and the muxer's reason.
bool StreamRecorder::StartLocked(const StreamInfo& info, QString& error)
{
    const QString path =
        FreePath(m_folder, OutputBaseName(m_device, QDateTime::currentDateTime()), QStringLiteral(".mp4"));
    zevrin::StreamMuxerOptions options;
    options.target = path.toStdString();
    options.onNotice = LogNotice;
    auto muxer = std::make_unique<zevrin::StreamMuxer>(std::move(options));
    std::string reason;
    if (!muxer->start(&info, reason)) {
        error = QStringLiteral("%1 cannot be recorded: %2.")
                    .arg(QDir::toNativeSeparators(path), QString::fromStdString(reason));
        return false;
    }
    m_current = Recording{std::move(muxer), path};
    return true;
}

// Stops each muxer and reads its final status; error is filled only when the muxer reports a
// failure. It is called without m_lock held.
std::vector<RecordingResult> StreamRecorder::Finish(std::vector<Recording> recordings)
{
    std::vector<RecordingResult> results;
    for (Recording& recording : recordings) {
        recording.muxer->stop();
        const zevrin::StreamMuxerStatus status = recording.muxer->status();
        RecordingResult result;
        result.path = recording.path;
        result.files = status.outputsOpened;
        result.seconds = status.seconds;
        if (status.failed)
            result.error = QString::fromStdString(status.error);
        results.push_back(std::move(result));
    }
    return results;
}

void StreamRecorder::FinishClosedPhases()
{
    std::vector<Recording> closed;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // The swap takes every recording closed so far, including several if the stream closed
        // more than once before this call ran.
        closed.swap(m_closed);
    }
    for (const RecordingResult& result : Finish(std::move(closed)))
        emit fileClosed(result);
    emit changed();
}

void StreamRecorder::Tick()
{
    std::vector<Recording> broken;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // A failed muxer also switches recording off, so the next description does not start a new
        // file.
        if (m_current && m_current->muxer->status().failed) {
            m_on = false;
            broken.push_back(std::move(*m_current));
            m_current.reset();
        }
    }
    if (broken.empty()) {
        emit changed();
        return;
    }
    // The disk is full or the folder went away: nothing more can be written.
    m_tick.stop();
    for (const RecordingResult& result : Finish(std::move(broken))) {
        emit fileClosed(result);
        // One failed signal is emitted per broken recording, and Tick takes at most one.
        emit failed(QStringLiteral("Recording stopped: %1.").arg(result.error));
    }
    emit changed();
}

void StreamRecorder::OnStarting(const DeviceAddress& device, int32_t)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // Kept for naming the next recording's file.
    m_device = device;
}

void StreamRecorder::OnDescription(const StreamInfo& info)
{
    QString error;
    bool started = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_description = info;
        // A new description during a recording goes to the running muxer instead of starting a new
        // file, and no signal follows.
        if (m_current) {
            m_current->muxer->onStreamInfo(info);
            return;
        }
        if (!m_on)
            return;
        // A failed start switches recording off, so later descriptions do not try again.
        started = StartLocked(info, error);
        if (!started)
            m_on = false;
    }
    // The user-interface thread tells the user.
    QMetaObject::invokeMethod(
        this,
        [this, started, error] {
            // This queued lambda runs on the recorder's own thread, where its QTimer may be
            // stopped.
            if (!started) {
                m_tick.stop();
                emit failed(error);
            }
            emit changed();
        },
        Qt::QueuedConnection);
}

void StreamRecorder::OnFrame(const FrameInfo& frame)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_current)
        m_current->muxer->onFrame(frame);
}

void StreamRecorder::OnSessionEvent(int32_t event)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_current)
        m_current->muxer->onEvent(event);
}

void StreamRecorder::OnClosed()
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Clearing the description makes a later switch-on wait for the next stream description.
        m_description.reset();
        if (!m_current)
            return;
        m_current->muxer->onClosed();
        // The recording moves to m_closed so that FinishClosedPhases can stop it on the
        // user-interface thread.
        m_closed.push_back(std::move(*m_current));
        m_current.reset();
    }
    // Stopping a muxer waits for its writer: not on the stream worker.
    QMetaObject::invokeMethod(this, &StreamRecorder::FinishClosedPhases, Qt::QueuedConnection);
}
