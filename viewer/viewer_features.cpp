/*
 * Adds the viewer's switches, snapshot and device entries to the dialog's system menu and passes
 * each stream callback on to the statistics, video, sound and recorder taps. Attach must follow
 * construction: it restores the geometry, builds the menu and applies each switch from the
 * options, or else from the saved settings. Snapshots run on the thread pool through m_snapshot
 * and report back through its finished signal. The recorder's signals become notes, the progress
 * indicator or an error box.
 */
#include "viewer_features.h"

#include "device_prompt.h"
#include "device_settings_window.h"
#include "output_folder.h"
#include "recording_indicator.h"
#include "statistics_window.h"
#include "viewer_settings.h"
#include "zevrin_dlg.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

// How long a note stays up, in milliseconds, unless a newer note has replaced its text.
constexpr int kNoteMs = 5000;

}  // namespace

ViewerFeatures::ViewerFeatures(ViewerOptions options, ViewerSettings* settings)
    : m_options(std::move(options)), m_settings(settings), m_recorder(FolderPath(Folder::Recordings))
{
    // Runs on the user-interface thread once the pooled snapshot run has ended, so result() does
    // not block.
    connect(&m_snapshot, &QFutureWatcher<SnapshotResult>::finished, this, [this] {
        const SnapshotResult result = m_snapshot.result();
        ShowNote(result.saved ? QStringLiteral("Snapshot saved to %1").arg(QDir::toNativeSeparators(result.path))
                              : QStringLiteral("No snapshot: %1").arg(result.error));
        emit snapshotDone(result);
    });
    connect(&m_recorder, &StreamRecorder::changed, this, &ViewerFeatures::ShowRecordingProgress);
    connect(&m_recorder, &StreamRecorder::fileClosed, this, [this](const RecordingResult& result) {
        const QString path = QDir::toNativeSeparators(result.path);
        // files counts the pieces of one recording; e.g. files 3 names the first path and 2 more
        // files.
        if (result.files == 0)
            ShowNote(QStringLiteral("Nothing was recorded: no picture arrived."));
        else if (result.files == 1)
            ShowNote(QStringLiteral("Recording saved to %1").arg(path));
        else
            ShowNote(QStringLiteral("Recording saved to %1 and %2 more files").arg(path).arg(result.files - 1));
    });
    // The recorder has already switched itself off, so only the mark is cleared; setChecked does
    // not emit triggered, so the saved setting is not touched here.
    connect(&m_recorder, &StreamRecorder::failed, this, [this](const QString& error) {
        if (QAction* action = SwitchAction(Switch::Record))
            action->setChecked(false);
        ShowRecordingError(error);
    });
}

ViewerFeatures::~ViewerFeatures()
{
    // A snapshot still running must end before m_snapshot and the lambda connected to it go away.
    m_snapshot.waitForFinished();
}

void ViewerFeatures::Attach(CZevrinDlg* dialog)
{
    m_dialog = dialog;
    // Without settings, no geometry is restored or remembered and a switch with no option starts
    // off.
    if (m_settings != nullptr) {
        const QByteArray geometry = m_settings->Geometry();
        if (!geometry.isEmpty())
            dialog->restoreGeometry(geometry);
        connect(dialog, &QDialog::finished, this, [this] { Remember(); });
    }
    if (m_options.udp)
        dialog->SetTransport(STREAM_TRANSPORT_UDP);
    AddMenuEntries();
    for (const SwitchInfo& s : kSwitches) {
        // An option wins over the saved state; e.g. Sound saved on but given off as an option
        // starts without sound.
        const bool on = m_options[s.id].value_or(m_settings != nullptr && m_settings->SwitchOn(s.id));
        SetSwitch(s.id, on);
    }
}

void ViewerFeatures::AddMenuEntries()
{
    QMenu* menu = m_dialog->SystemMenu();
    // Above the About entry and its separator, when there is one.
    QAction* before = nullptr;
    const QList<QAction*> actions = menu->actions();
    // Starts at 1 so that actions[i - 1] exists; the last About entry after a separator wins. With
    // none, before stays null and the entries are appended at the end.
    for (int i = 1; i < actions.size(); ++i) {
        if (actions[i]->data().toInt() == IDM_ABOUTBOX && actions[i - 1]->isSeparator())
            before = actions[i - 1];
    }
    auto add = [&](const QString& text) {
        auto* action = new QAction(text, menu);
        menu->insertAction(before, action);
        return action;
    };
    menu->insertSeparator(before);
    for (const SwitchInfo& s : kSwitches) {
        QAction* action = add(QString::fromLatin1(s.menuText));
        action->setCheckable(true);
        const Switch id = s.id;
        // Besides the action's own shortcut, QShortcuts bound through AddShortcut trigger it.
        if (s.shortcut != nullptr) {
            action->setShortcut(QKeySequence(QString::fromLatin1(s.shortcut)));
            AddShortcut(action->shortcut(), [action] { action->trigger(); });
        }
        // A choice from the menu is applied and then saved; SetSwitch calls from Attach do not
        // save.
        connect(action, &QAction::triggered, this, [this, id](bool on) {
            SetSwitch(id, on);
            if (m_settings != nullptr)
                m_settings->SetSwitch(id, on);
        });
        m_switchActions[static_cast<std::size_t>(s.id)] = action;
    }
    m_snapshotAction = add(QStringLiteral("Sna&pshot"));
    m_snapshotAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_snapshotAction, &QAction::triggered, this, &ViewerFeatures::TakeSnapshot);
    AddShortcut(m_snapshotAction->shortcut(), [this] { TakeSnapshot(); });
    menu->insertSeparator(before);
    connect(add(QStringLiteral("&Device...")), &QAction::triggered, this, &ViewerFeatures::ChooseDevice);
    connect(add(QStringLiteral("Device s&ettings...")), &QAction::triggered, this, &ViewerFeatures::OpenDeviceSettings);
}

template <typename Slot>
void ViewerFeatures::AddShortcut(const QKeySequence& keys, Slot slot)
{
    // One shortcut parented to the dialog and one to its view, so that the keys reach the slot
    // from either window.
    for (QObject* parent : {static_cast<QObject*>(m_dialog), static_cast<QObject*>(m_dialog->View())}) {
        auto* shortcut = new QShortcut(keys, parent);
        connect(shortcut, &QShortcut::activated, this, slot);
    }
}

QString ViewerFeatures::FolderPath(Folder f) const
{
    // kFolders is indexed by the enum value, so its order must follow Folder.
    return OutputFolder(kFolders[static_cast<std::size_t>(f)].standard, QString::fromStdString(m_options.FolderOf(f)));
}

bool ViewerFeatures::SwitchOn(Switch s) const
{
    const QAction* action = SwitchAction(s);
    // There are no actions before Attach, so every switch reads off until then.
    return action != nullptr && action->isChecked();
}

void ViewerFeatures::SetSwitch(Switch s, bool on)
{
    if (QAction* action = SwitchAction(s))
        action->setChecked(on);
    switch (s) {
        case Switch::Sound:
            m_sound.SetEnabled(on);
            break;
        case Switch::Statistics:
            // The statistics window is made on first use and afterwards only shown or hidden; a
            // close by the user turns the switch off and saves that.
            if (on && !m_statisticsWindow) {
                m_statisticsWindow = std::make_unique<StatisticsWindow>(m_statistics);
                connect(m_statisticsWindow.get(), &StatisticsWindow::closedByUser, this, [this] {
                    SetSwitch(Switch::Statistics, false);
                    if (m_settings != nullptr)
                        m_settings->SetSwitch(Switch::Statistics, false);
                });
            }
            if (m_statisticsWindow)
                m_statisticsWindow->setVisible(on);
            break;
        case Switch::Record: {
            QString error;
            // A failed switch-on leaves the recorder off, so the mark is taken back and the reason
            // is shown.
            if (!m_recorder.SetOn(on, error)) {
                if (QAction* action = SwitchAction(s))
                    action->setChecked(false);
                ShowRecordingError(error);
            }
            break;
        }
    }
}

void ViewerFeatures::TakeSnapshot()
{
    // One snapshot at a time: a request while one is running is dropped.
    if (m_snapshot.isRunning())
        return;
    const QString folder = FolderPath(Folder::Snapshots);
    const QString base = OutputBaseName(m_streamDevice, QDateTime::currentDateTime());
    // Take copies only the list of shared frame buffers under its lock; decoding and writing then
    // run off the user-interface thread with the folder and name fixed now.
    m_snapshot.setFuture(QtConcurrent::run(SaveSnapshot, m_video.Take(), folder, base));
}

void ViewerFeatures::ChooseDevice()
{
    if (m_dialog == nullptr)
        return;
    const auto device = AskDeviceAddress(m_dialog, m_dialog->Device());
    // Cancelled: the device stays as it was.
    if (!device)
        return;
    m_dialog->SetDevice(*device);
    if (m_settings != nullptr)
        m_settings->SetDevice(*device);
    // While a session exists it keeps its device; the note says when the new one is used.
    if (m_dialog->Session() != nullptr)
        ShowNote(QStringLiteral("%1 is used from the next Start.").arg(DeviceText(*device)));
}

void ViewerFeatures::OpenDeviceSettings()
{
    if (m_dialog == nullptr)
        return;
    // One settings window, made on first use and reused for every later opening.
    if (!m_settingsWindow)
        m_settingsWindow = std::make_unique<DeviceSettingsWindow>();
    m_settingsWindow->Open(m_dialog->Device());
}

void ViewerFeatures::ShowNote(const QString& text)
{
    // Stored before the dialog check, so the text is kept even when nothing can be shown.
    m_lastNote = text;
    if (m_dialog == nullptr)
        return;
    // A small note at the dialog's lower left that goes by itself; it takes
    // no focus and changes nothing in the dialog.
    if (!m_note) {
        m_note = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_note->setObjectName(QStringLiteral("note"));
        m_note->setWindowTitle(QStringLiteral("Zevrin note"));
        m_note->setMargin(6);
        m_note->setStyleSheet(QStringLiteral("QLabel { background: #ffffe0; color: black; border: 1px solid gray; }"));
    }
    m_note->setText(text);
    m_note->adjustSize();
    // 16 pixels in from the dialog's lower left, measured after adjustSize so the label's height
    // is known; e.g. a 480-high dialog and a 30-high note put its top at 434 in dialog
    // coordinates.
    const QPoint corner = m_dialog->mapToGlobal(QPoint(16, m_dialog->height() - 16 - m_note->height()));
    m_note->move(corner);
    m_note->show();
    m_note->raise();
    // The timer is owned by the label and hides it only while the label still shows this text, so
    // a newer note keeps its full time.
    QTimer::singleShot(kNoteMs, m_note.get(), [note = m_note.get(), text] {
        if (note->text() == text)
            note->hide();
    });
}

void ViewerFeatures::ShowRecordingProgress()
{
    const std::optional<RecordingProgress> now = m_recorder.Current();
    // No recording is running: the indicator is cleared if it was ever made.
    if (!now) {
        if (m_recordingMark)
            m_recordingMark->Clear();
        return;
    }
    if (m_dialog == nullptr)
        return;
    if (!m_recordingMark)
        m_recordingMark = std::make_unique<RecordingIndicator>(m_dialog);
    m_recordingMark->ShowProgress(*now);
}

void ViewerFeatures::ShowRecordingError(const QString& text)
{
    // Also in the log, for a viewer started by a script.
    std::fprintf(stderr, "zevrin: %s\n", qPrintable(text));
    // Not modal: the stream and a termination signal are never held up by it.
    if (!m_recordingError) {
        // Owned here, so with no parent widget.
        m_recordingError = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Recording"), QString(),
                                                         QMessageBox::Ok);
        m_recordingError->setModal(false);
    }
    // One box is reused; a new error replaces the text of one that is still open.
    m_recordingError->setText(text);
    m_recordingError->show();
    m_recordingError->raise();
}

void ViewerFeatures::Remember()
{
    if (m_settings != nullptr && m_dialog != nullptr)
        m_settings->SetGeometry(m_dialog->saveGeometry());
}

void ViewerFeatures::OnStarting(const DeviceAddress& device, int32_t transport)
{
    // The device is kept for snapshot file names; only statistics and the recorder are told of the
    // new run.
    m_streamDevice = device;
    m_statistics.OnStarting(device, transport);
    m_recorder.OnStarting(device, transport);
}

void ViewerFeatures::OnDescription(const StreamInfo& info)
{
    // Every tap sees each description in this order on the stream worker; statistics, video and
    // the recorder each guard their state with their own lock.
    m_statistics.OnDescription(info);
    m_video.OnDescription(info);
    m_sound.OnDescription(info);
    m_recorder.OnDescription(info);
}

void ViewerFeatures::OnFrame(const FrameInfo& frame)
{
    m_statistics.OnFrame(frame);
    m_video.OnFrame(frame);
    m_sound.OnFrame(frame);
    m_recorder.OnFrame(frame);
}

void ViewerFeatures::OnClosed()
{
    // Statistics is not told of the close, so its totals stay until the next OnStarting.
    m_sound.OnClosed();
    m_video.OnClosed();
    m_recorder.OnClosed();
}

void ViewerFeatures::OnSessionEvent(int32_t event)
{
    // Only statistics and the recorder take session events.
    m_statistics.OnSessionEvent(event);
    m_recorder.OnSessionEvent(event);
}
