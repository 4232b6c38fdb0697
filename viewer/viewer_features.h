// What the viewer offers beside its specified dialog: the window menu's
// switches (sound, statistics, recording), the snapshot, the choice of
// device, the device settings window, and the settings remembered between
// runs. It sees
// the dialog's stream as the dialog's StreamTap and hands it on to the parts
// that need it.
#pragma once

#include "device_address.h"
#include "snapshot.h"
#include "sound_player.h"
#include "stream_recorder.h"
#include "stream_statistics.h"
#include "stream_tap.h"
#include "video_since_key_frame.h"
#include "viewer_options.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <array>
#include <memory>

class CZevrinDlg;
class DeviceSettingsWindow;
class QAction;
class QLabel;
class QMessageBox;
class RecordingIndicator;
class StatisticsWindow;
class ViewerSettings;

class ViewerFeatures : public QObject, public StreamTap {
    Q_OBJECT
public:
    // settings may be null: then nothing is read or remembered.
    ViewerFeatures(ViewerOptions options, ViewerSettings* settings);
    ~ViewerFeatures() override;

    // Adds the entries to the dialog's window menu and its shortcuts, and
    // applies the remembered geometry and switches. The dialog must be made
    // with this object as its tap and must not outlive it.
    void Attach(CZevrinDlg* dialog);

    void SetSwitch(Switch s, bool on);
    bool SwitchOn(Switch s) const;
    void TakeSnapshot();
    void ChooseDevice();
    void OpenDeviceSettings();

    // For tests.
    QAction* SwitchAction(Switch s) const { return m_switchActions[static_cast<std::size_t>(s)]; }
    QAction* SnapshotAction() const { return m_snapshotAction; }
    const SoundPlayer& Sound() const { return m_sound; }
    const StreamRecorder& Recorder() const { return m_recorder; }
    StatisticsWindow* Statistics() const { return m_statisticsWindow.get(); }
    DeviceSettingsWindow* Settings() const { return m_settingsWindow.get(); }
    QString LastNote() const { return m_lastNote; }

    // StreamTap: handed to sound, statistics and the snapshot's frames.
    void OnStarting(const DeviceAddress& device, int32_t transport) override;
    void OnDescription(const StreamInfo& info) override;
    void OnFrame(const FrameInfo& frame) override;
    void OnClosed() override;
    void OnSessionEvent(int32_t event) override;

signals:
    // A snapshot was saved (or not), with the note shown.
    void snapshotDone(const SnapshotResult& result);

private:
    void AddMenuEntries();
    // A key that works in the dialog and in the full-screen view.
    template <typename Slot>
    void AddShortcut(const QKeySequence& keys, Slot slot);
    QString FolderPath(Folder f) const;
    void ShowNote(const QString& text);
    void ShowRecordingProgress();
    void ShowRecordingError(const QString& text);
    void Remember();

    const ViewerOptions m_options;
    ViewerSettings* const m_settings;
    CZevrinDlg* m_dialog = nullptr;

    SoundPlayer m_sound;
    StreamStatistics m_statistics;
    VideoSinceKeyFrame m_video;
    StreamRecorder m_recorder;
    DeviceAddress m_streamDevice = DefaultDeviceAddress();  // of the latest Start

    std::unique_ptr<StatisticsWindow> m_statisticsWindow;
    std::unique_ptr<DeviceSettingsWindow> m_settingsWindow;
    std::unique_ptr<QLabel> m_note;
    std::unique_ptr<RecordingIndicator> m_recordingMark;
    std::unique_ptr<QMessageBox> m_recordingError;
    QString m_lastNote;
    std::array<QAction*, kSwitchCount> m_switchActions{};
    QAction* m_snapshotAction = nullptr;
    QFutureWatcher<SnapshotResult> m_snapshot;
};
