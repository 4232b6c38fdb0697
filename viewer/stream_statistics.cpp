/*
 * Keeps the running totals behind the statistics window. The stream worker's callbacks add to them
 * under one mutex, and Take copies them out with the time of the copy, so that two samples can be
 * turned into rates. OnStarting clears every counter but raises the run number, and each key frame
 * closes the count of video frames since the previous one.
 */
#include "stream_statistics.h"

StreamStatistics::Sample StreamStatistics::Take() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    Sample sample = m_counts;
    sample.at = Clock::now();
    return sample;
}

void StreamStatistics::OnStarting(const DeviceAddress&, int32_t transport)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // Read before the reset, since Sample{} sets run back to 0; e.g. run 2 becomes 3 while frame,
    // byte and event counts go back to 0.
    const uint64_t run = m_counts.run + 1;
    m_counts = Sample{};
    m_counts.transport = transport;
    m_counts.run = run;
    m_framesSinceKey = 0;
    m_lastKeyAt.reset();
}

void StreamStatistics::OnDescription(const StreamInfo& info)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_counts.description = info;
}

void StreamStatistics::OnFrame(const FrameInfo& frame)
{
    const Clock::time_point now = Clock::now();
    // A zero or negative length adds no bytes, but the frame is still counted.
    const uint64_t bytes = frame.length > 0 ? static_cast<uint64_t>(frame.length) : 0;
    const std::lock_guard<std::mutex> lock(m_lock);
    m_counts.lastFrameAt = now;
    if (frame.type == FRAME_TYPE_AUDIO) {
        ++m_counts.audioFrames;
        m_counts.audioBytes += bytes;
        return;
    }
    ++m_counts.videoFrames;
    m_counts.videoBytes += bytes;
    // The interval counts the key that opened it and every frame up to this key; e.g. key, 29
    // delta frames, key gives 30. The first key after a reset or a new connection only starts the
    // count.
    if (frame.type == FRAME_TYPE_KEY) {
        if (m_lastKeyAt) {
            m_counts.keyFrameInterval = m_framesSinceKey;
            m_counts.keyFrameSpacing = now - *m_lastKeyAt;
        }
        m_lastKeyAt = now;
        m_framesSinceKey = 0;
    }
    ++m_framesSinceKey;
}

void StreamStatistics::OnSessionEvent(int32_t event)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    switch (event) {
        case NETSDK_EVENT_STREAM_STARTED:
            ++m_counts.connections;
            // A new connection starts a new count of frames between key frames.
            m_lastKeyAt.reset();
            m_framesSinceKey = 0;
            break;
        case NETSDK_EVENT_STREAM_CONNECT_FAILED:
            ++m_counts.failedConnects;
            break;
        case NETSDK_EVENT_STREAM_PACKET_LOSS:
            ++m_counts.lossEvents;
            break;
        default:
            break;
    }
}
