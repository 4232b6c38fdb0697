// The window with every setting of the device: the video and audio encoder
// (edited, checked against their ranges, written with Apply), the video and
// audio input and the system information (read only), a reset and a
// firmware upgrade.
//
// It has its own login, so the upgrade's events come to it. Every call to
// the device runs on a worker thread and the window stays responsive; one
// call at a time. An upgrade runs on the device client's own thread and
// reports its progress through the session's events.
#pragma once

#include "device_address.h"
#include "encoder_fields.h"

#include <zevrin/netsdk.h>

#include <QFutureWatcher>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QFormLayout;

class DeviceSettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSettingsWindow(QWidget* parent = nullptr);
    // Waits for a running call (bounded by its time-outs) and for a running
    // upgrade's verdict before it logs out.
    ~DeviceSettingsWindow() override;

    // Shows the window for device and reads its settings. A different device
    // is taken only while no call and no upgrade runs.
    void Open(const DeviceAddress& device);

    // For tests: the status line, the progress bar, the editors by label.
    QString Status() const;
    QProgressBar* Progress() const { return m_progress; }
    QWidget* Editor(const QString& group, const QString& label) const;
    // A call to the device or an upgrade runs.
    bool Busy() const;

protected:
    bool event(QEvent* event) override;

private:
    struct Readout;
    struct Editors;

    void Login(const DeviceAddress& device);
    void Read();
    void Apply();
    void ResetDevice();
    void UpgradeFirmware();
    void ShowReadout(const Readout& readout);
    void OnUpgradeEvent(int event, int percent);
    void UpdateButtons();
    bool CallRunning() const;
    void SetStatus(const QString& text, bool problem = false);
    // Runs work on a worker thread and then done on this thread.
    void RunOnWorker(std::function<void()> work, std::function<void()> done);

    static void SessionEventProc(NetSession* session, int32_t event, void* data, void* userData);

    NetSession* m_session = nullptr;
    DeviceAddress m_device;
    VideoEncoderConfig m_video{};
    AudioEncoderConfig m_audio{};
    std::unique_ptr<Editors> m_videoEditors;
    std::unique_ptr<Editors> m_audioEditors;
    QLabel* m_sources = nullptr;
    QLabel* m_system = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_read = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_upgrade = nullptr;
    QFutureWatcher<void> m_call;
    std::function<void()> m_callDone;
    bool m_upgrading = false;
    // Both encoder records were read from this device: until then there is
    // nothing to edit or apply.
    bool m_encodersRead = false;
};
