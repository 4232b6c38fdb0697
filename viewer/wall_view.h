// One live view of the wall: a viewer core of its own (login, stream and
// player on a native window; the core's tap feeds the statistics of the
// state line), and a line with the device's address and the stream's state under
// it. The stream receiver reconnects on its own; nothing here waits for the
// device, so a device that is down only shows its state.
#pragma once

#include "device_address.h"
#include "display_platform.h"
#include "stream_statistics.h"
#include "viewer_core.h"

#include <zevrin/netsdk.h>

#include <QWidget>

#include <atomic>
#include <cstdint>

class QLabel;

// The native window the player draws into; it paints black (with a notice
// when no player could be opened on it) and reports double-clicks.
class WallPicture : public QWidget {
    Q_OBJECT
public:
    explicit WallPicture(QWidget* parent = nullptr);
    void SetNotice(const QString& notice);

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString m_notice;
};

class WallView : public QWidget, private StreamTap {
    Q_OBJECT
public:
    WallView(DeviceAddress device, int32_t transport, QWidget* parent = nullptr);
    // Stops the stream (Stop) if that was not done yet.
    ~WallView() override;

    // Logs in and starts the stream; returns at once.
    void Start();
    // Ends the stream and the login; blocks until the stream's worker ended
    // (about a second at most, or the rest of a pause between attempts).
    void Stop();

    // Refreshes the state line (once a second).
    void UpdateState();

    const DeviceAddress& Device() const { return m_core.Device(); }
    QString StateLine() const;
    bool HasPlayer() const { return m_core.HasPlayer(); }
    // The picture alone (full screen) or with its state line (the grid).
    void SetLineVisible(bool visible);

signals:
    void doubleClicked();

private:
    // The stream's tap, on the stream worker.
    void OnStarting(const DeviceAddress& device, int32_t transport) override;
    void OnDescription(const StreamInfo& info) override;
    void OnFrame(const FrameInfo& frame) override;
    void OnSessionEvent(int32_t event) override;

    WallPicture* m_picture = nullptr;
    QLabel* m_line = nullptr;
    PictureFailureReport m_pictureReport;
    std::atomic<int32_t> m_lastEvent{-1};
    StreamStatistics m_statistics;
    StreamStatistics::Sample m_before;
    // Last: destroyed first, so the stream ends before what its tap feeds.
    ViewerCore m_core;
};

// The state line's text: what the stream does now, from the latest session
// event and the frames counted since the sample before.
QString WallStateText(int32_t lastEvent, const StreamStatistics::Sample& now, const StreamStatistics::Sample& before);
