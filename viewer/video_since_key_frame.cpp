/*
 * Collects the video frames since the latest key frame for snapshots. Each frame is copied into a
 * shared buffer, and a key frame restarts the list. The list is emptied on a new codec or size, on
 * close, or past kMaxBytes, and frames are then skipped until the next key frame. Take returns the
 * list by value with the buffers shared.
 */
#include "video_since_key_frame.h"

VideoRun VideoSinceKeyFrame::Take() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_run;
}

void VideoSinceKeyFrame::OnDescription(const StreamInfo& info)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // A description without video leaves the run as it is.
    if (info.hasVideo != 1)
        return;
    // A new size or codec starts again at the next key frame.
    if (info.videoCodec != m_run.codec || info.width != m_run.width || info.height != m_run.height) {
        m_run.frames.clear();
        m_bytes = 0;
        m_waitingForKey = true;
    }
    m_run.codec = info.videoCodec;
    m_run.width = info.width;
    m_run.height = info.height;
}

void VideoSinceKeyFrame::OnFrame(const FrameInfo& frame)
{
    if (frame.type == FRAME_TYPE_AUDIO || frame.length <= 0 || frame.data == nullptr)
        return;
    const auto length = static_cast<std::size_t>(frame.length);
    // The copy is made outside the lock; only the list is guarded.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(frame.data, frame.data + length);
    const std::lock_guard<std::mutex> lock(m_lock);
    if (frame.type == FRAME_TYPE_KEY) {
        m_run.frames.clear();
        m_bytes = 0;
        m_waitingForKey = false;
    } else if (m_waitingForKey) {
        return;
    }
    // The frame that would cross the limit counts; e.g. a key frame larger than 64 MiB alone
    // empties the list and waits for the next key.
    if (m_bytes + length > kMaxBytes) {
        m_run.frames.clear();
        m_bytes = 0;
        m_waitingForKey = true;
        return;
    }
    m_bytes += length;
    m_run.frames.push_back(std::move(bytes));
}

void VideoSinceKeyFrame::OnClosed()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_run.frames.clear();
    m_bytes = 0;
    m_waitingForKey = true;
}
