/*
 * Reads the device's encoder, input and system records over the window's own session, lets the
 * encoder fields be edited and written back, and drives reset and firmware upgrade. Read, Apply
 * and ResetDevice hand their blocking device calls to RunOnWorker, which keeps the follow-up in
 * m_callDone and runs it on the window's thread when the QFutureWatcher finishes. A pending
 * follow-up counts as a running call, so only one call is in flight. The upgrade reports from the
 * device client's thread through SessionEventProc, which posts UpgradeEvent objects that event()
 * passes to OnUpgradeEvent.
 */
#include "device_settings_window.h"

#include "posted_event_handover.h"
#include "viewer_settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <limits>

namespace {

// Time-out for each device call; Read makes five calls in a row, so an unanswering device can hold
// the worker for about five of these, 15 seconds.
constexpr int kTimeoutMs = 3000;
// event() tests for this type before handing anything else to QWidget.
constexpr auto kUpgradeEvent = static_cast<QEvent::Type>(QEvent::User + 101);

// Carries one upgrade event code and its percentage across threads; percent is -1 except for
// progress events that came with data.
class UpgradeEvent : public QEvent {
public:
    UpgradeEvent(int event, int percent) : QEvent(kUpgradeEvent), m_event(event), m_percent(percent) {}
    int Event() const { return m_event; }
    int Percent() const { return m_percent; }

private:
    int m_event;
    int m_percent;
};

// The record's text fields may fill all 32 bytes with no terminating zero; strnlen stops at the
// field's end, so a full field gives 32 characters.
QString Text(const char (&field)[32])
{
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, sizeof field)));
}

}  // namespace

// What one read of the device brought back.
struct DeviceSettingsWindow::Readout {
    // Each flag is true only when its GetConfig returned 0; a failed encoder read leaves the
    // window's last good record in place, and a failed input or system read shows as "(not read)".
    bool videoOk = false, audioOk = false, videoSourceOk = false, audioSourceOk = false, systemOk = false;
    VideoEncoderConfig video{};
    AudioEncoderConfig audio{};
    VideoSourceInfo videoSource{};
    AudioSourceInfo audioSource{};
    SystemInfo system{};
};

// The editors of one encoder record, in record order.
struct DeviceSettingsWindow::Editors {
    QString group;
    // Show and Take pair widgets with fields by index, so they must be given the fields of the
    // same record type the editors were built from.
    std::vector<std::pair<const EncoderField*, QWidget*>> widgets;

    Editors(const QString& title, const std::vector<BoundField>& fields, QFormLayout* form) : group(title)
    {
        for (const BoundField& bound : fields) {
            const EncoderField& field = *bound.field;
            QWidget* editor = nullptr;
            // A field with named choices gets a combo box whose item data is the raw value; any
            // other field gets a spin box.
            if (!field.choices.empty()) {
                auto* combo = new QComboBox;
                for (const FieldChoice& choice : field.choices)
                    combo->addItem(QString::fromLatin1(choice.text), choice.value);
                editor = combo;
            } else {
                // The whole range of the record's field: values are checked
                // at Apply, never clamped silently.
                auto* spin = new QSpinBox;
                spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
                if (*field.unit != '\0')
                    spin->setSuffix(QStringLiteral(" ") + QString::fromLatin1(field.unit));
                editor = spin;
            }
            editor->setAccessibleName(QString::fromLatin1(field.label));
            form->addRow(QString::fromLatin1(field.label) + QStringLiteral(":"), editor);
            widgets.emplace_back(&field, editor);
        }
    }

    void Show(const std::vector<BoundField>& fields)
    {
        for (std::size_t i = 0; i < fields.size() && i < widgets.size(); ++i) {
            const int32_t value = *fields[i].value;
            if (auto* combo = qobject_cast<QComboBox*>(widgets[i].second)) {
                int index = combo->findData(value);
                // A value the viewer has no name for is shown as it is.
                if (index < 0) {
                    // Example: the device reports 7 and no choice carries 7; an item "7" with data
                    // 7 is appended and selected, so Take sends 7 back if CheckField accepts it.
                    combo->addItem(QString::number(value), value);
                    index = combo->count() - 1;
                }
                combo->setCurrentIndex(index);
            } else if (auto* spin = qobject_cast<QSpinBox*>(widgets[i].second)) {
                spin->setValue(value);
            }
        }
    }

    // Fills the record; the first value out of range gives its message and
    // the focus to its editor.
    QString Take(const std::vector<BoundField>& fields) const
    {
        // Writes each accepted value straight into the caller's record, so after a failure that
        // record mixes new and old values; Apply passes copies and drops them on failure.
        for (std::size_t i = 0; i < fields.size() && i < widgets.size(); ++i) {
            int32_t value = 0;
            if (auto* combo = qobject_cast<QComboBox*>(widgets[i].second))
                value = combo->currentData().toInt();
            else if (auto* spin = qobject_cast<QSpinBox*>(widgets[i].second))
                value = spin->value();
            const QString problem = CheckField(*widgets[i].first, value);
            if (!problem.isEmpty()) {
                widgets[i].second->setFocus();
                // Example: group "Video encoder" and problem P give "Video encoder: P", to which
                // Apply appends " Nothing was sent.".
                return group + QStringLiteral(": ") + problem;
            }
            *fields[i].value = value;
        }
        return {};
    }

    // Compares with the label as written, without the colon the form adds; null when no field has
    // that label.
    QWidget* Find(const QString& label) const
    {
        for (const auto& [field, widget] : widgets)
            if (QString::fromLatin1(field->label) == label)
                return widget;
        return nullptr;
    }
};

DeviceSettingsWindow::DeviceSettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("deviceSettingsWindow"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    auto* videoGroup = new QGroupBox(QStringLiteral("Video encoder"));
    auto* videoForm = new QFormLayout(videoGroup);
    // The labels and their order come from the record's field list; the values are filled only
    // later, by ShowReadout.
    m_videoEditors = std::make_unique<Editors>(videoGroup->title(), FieldsOf(m_video), videoForm);
    columns->addWidget(videoGroup);

    auto* right = new QVBoxLayout;
    auto* audioGroup = new QGroupBox(QStringLiteral("Audio encoder"));
    auto* audioForm = new QFormLayout(audioGroup);
    m_audioEditors = std::make_unique<Editors>(audioGroup->title(), FieldsOf(m_audio), audioForm);
    right->addWidget(audioGroup);

    auto* sourcesGroup = new QGroupBox(QStringLiteral("Inputs"));
    m_sources = new QLabel;
    m_sources->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(sourcesGroup))->addWidget(m_sources);
    right->addWidget(sourcesGroup);
    auto* systemGroup = new QGroupBox(QStringLiteral("System"));
    m_system = new QLabel;
    m_system->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(systemGroup))->addWidget(m_system);
    right->addWidget(systemGroup);
    right->addStretch();
    columns->addLayout(right);

    m_progress = new QProgressBar;
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setVisible(false);
    layout->addWidget(m_progress);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    m_read = new QPushButton(QStringLiteral("&Read"));
    m_apply = new QPushButton(QStringLiteral("&Apply"));
    m_reset = new QPushButton(QStringLiteral("Reset &device..."));
    m_upgrade = new QPushButton(QStringLiteral("&Upgrade firmware..."));
    auto* close = new QPushButton(QStringLiteral("&Close"));
    for (QPushButton* button : {m_read, m_apply, m_reset, m_upgrade})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Enter triggers Apply, which stays disabled until both encoder records have been read.
    m_apply->setDefault(true);

    connect(m_read, &QPushButton::clicked, this, &DeviceSettingsWindow::Read);
    connect(m_apply, &QPushButton::clicked, this, &DeviceSettingsWindow::Apply);
    connect(m_reset, &QPushButton::clicked, this, &DeviceSettingsWindow::ResetDevice);
    connect(m_upgrade, &QPushButton::clicked, this, &DeviceSettingsWindow::UpgradeFirmware);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // The follow-up is moved out and cleared before it runs, so CallRunning reports idle; a
    // follow-up that starts a new call, as Apply's and ResetDevice's do through Read, can then
    // store its own m_callDone without it being cleared here.
    connect(&m_call, &QFutureWatcher<void>::finished, this, [this] {
        auto done = std::move(m_callDone);
        m_callDone = nullptr;
        UpdateButtons();
        if (done)
            done();
    });
    UpdateButtons();
}

DeviceSettingsWindow::~DeviceSettingsWindow()
{
    // The worker's lambda holds the raw session pointer, so it has to end before the logout below.
    m_call.waitForFinished();
    // Waits for a running upgrade's thread: its events post to this window,
    // which must still be here.
    HDMI_NETSDK_Logout(m_session);
}

void DeviceSettingsWindow::Login(const DeviceAddress& device)
{
    // Ends the previous session before opening the next; on the first call m_session is still
    // null.
    HDMI_NETSDK_Logout(m_session);
    const NetLoginInfo login = LoginInfoFor(device);
    // this becomes the userData that SessionEventProc turns back into the window.
    m_session = HDMI_NETSDK_Login(&login, SessionEventProc, this);
    m_device = device;
    // A new device has no encoder records yet: editing and Apply stay off until its first
    // successful read.
    m_encodersRead = false;
    UpdateButtons();
    setWindowTitle(QStringLiteral("Zevrin device settings - %1").arg(DeviceText(device)));
}

void DeviceSettingsWindow::Open(const DeviceAddress& device)
{
    // Example: the same host and port keep the session; a different device while a call or upgrade
    // runs also keeps the old session, and the window then reads the old device.
    const bool sameDevice = m_session != nullptr && device.host == m_device.host && device.port == m_device.port;
    if (!sameDevice && !Busy())
        Login(device);
    show();
    raise();
    activateWindow();
    // While a call runs no read is started; that call's follow-up updates the window when it
    // finishes.
    if (!CallRunning())
        Read();
}

bool DeviceSettingsWindow::CallRunning() const
{
    // A call counts as running until the finished handler has taken its follow-up, not only while
    // the worker thread works.
    return m_call.isRunning() || static_cast<bool>(m_callDone);
}

bool DeviceSettingsWindow::Busy() const
{
    return CallRunning() || m_upgrading;
}

QString DeviceSettingsWindow::Status() const
{
    return m_status->text();
}

QWidget* DeviceSettingsWindow::Editor(const QString& group, const QString& label) const
{
    for (const Editors* editors : {m_videoEditors.get(), m_audioEditors.get()})
        if (editors->group == group)
            return editors->Find(label);
    return nullptr;
}

void DeviceSettingsWindow::SetStatus(const QString& text, bool problem)
{
    m_status->setText(text);
    // A problem gets its own text colour; an empty style sheet restores the default.
    m_status->setStyleSheet(problem ? QStringLiteral("color: #b00000") : QString());
}

void DeviceSettingsWindow::UpdateButtons()
{
    // A call and an upgrade may run side by side; one of each at a time.
    for (QPushButton* button : {m_read, m_apply, m_reset})
        button->setEnabled(!CallRunning());
    // Apply needs both: no running call and both encoder records read.
    m_apply->setEnabled(m_apply->isEnabled() && m_encodersRead);
    for (const Editors* editors : {m_videoEditors.get(), m_audioEditors.get()})
        for (const auto& [field, widget] : editors->widgets)
            widget->setEnabled(m_encodersRead);
    m_upgrade->setEnabled(!m_upgrading);
}

void DeviceSettingsWindow::RunOnWorker(std::function<void()> work, std::function<void()> done)
{
    // done is stored before the work starts, so CallRunning is already true when UpdateButtons
    // runs.
    m_callDone = std::move(done);
    UpdateButtons();
    m_call.setFuture(QtConcurrent::run(std::move(work)));
}

void DeviceSettingsWindow::Read()
{
    if (CallRunning())
        return;
    SetStatus(QStringLiteral("Reading the device's settings..."));
    // The readout is shared by the worker and the follow-up, and the session pointer is copied, so
    // the worker reads no member of the window.
    auto readout = std::make_shared<Readout>();
    NetSession* session = m_session;
    RunOnWorker(
        [session, readout] {
            Readout& r = *readout;
            // The five reads are independent: a failed one does not stop the others.
            r.videoOk = HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &r.video, 0, kTimeoutMs) == 0;
            r.audioOk = HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_AUDIOENC, &r.audio, 0, kTimeoutMs) == 0;
            r.videoSourceOk =
                HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOSRC, &r.videoSource, 0, kTimeoutMs) == 0;
            r.audioSourceOk =
                HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_AUDIOSRC, &r.audioSource, 0, kTimeoutMs) == 0;
            r.systemOk = HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_SYSINFO, &r.system, 0, kTimeoutMs) == 0;
        },
        [this, readout] { ShowReadout(*readout); });
}

void DeviceSettingsWindow::ShowReadout(const Readout& r)
{
    // Only the first read with both encoders answered enables the editors and focuses the first
    // video editor; later reads only refresh the values.
    if (r.videoOk && r.audioOk && !m_encodersRead) {
        m_encodersRead = true;
        UpdateButtons();
        m_videoEditors->widgets.front().second->setFocus();
    }
    if (r.videoOk) {
        m_video = r.video;
        m_videoEditors->Show(FieldsOf(m_video));
    }
    if (r.audioOk) {
        m_audio = r.audio;
        m_audioEditors->Show(FieldsOf(m_audio));
    }
    const QString unknown = QStringLiteral("(not read)");
    m_sources->setText(
        QStringLiteral("Video: %1\nAudio: %2")
            .arg(r.videoSourceOk ? QStringLiteral("%1x%2, frequency %3, scan %4")
                                       .arg(r.videoSource.width)
                                       .arg(r.videoSource.height)
                                       .arg(r.videoSource.freq)
                                       .arg(r.videoSource.scan)
                                 : unknown,
                 r.audioSourceOk
                     ? QStringLiteral("%1 Hz, channels %2").arg(r.audioSource.samples).arg(r.audioSource.channel)
                     : unknown));
    m_system->setText(r.systemOk ? QStringLiteral("Model: %1\nSerial: %2\nSoftware: %3\nHardware: %4")
                                       .arg(Text(r.system.model), Text(r.system.serial), Text(r.system.softver),
                                            Text(r.system.hardver))
                                 : unknown);
    // Example: video encoder and system fail, giving "<device> did not answer for: video encoder,
    // system information." as a problem.
    QStringList failed;
    if (!r.videoOk)
        failed << QStringLiteral("video encoder");
    if (!r.audioOk)
        failed << QStringLiteral("audio encoder");
    if (!r.videoSourceOk || !r.audioSourceOk)
        failed << QStringLiteral("inputs");
    if (!r.systemOk)
        failed << QStringLiteral("system information");
    if (failed.isEmpty())
        SetStatus(QStringLiteral("Read from %1.").arg(DeviceText(m_device)));
    else
        SetStatus(QStringLiteral("%1 did not answer for: %2.").arg(DeviceText(m_device), failed.join(", ")), true);
}

void DeviceSettingsWindow::Apply()
{
    if (CallRunning())
        return;
    // Copies, so that a rejected value or a failed send leaves m_video and m_audio as last read.
    VideoEncoderConfig video = m_video;
    AudioEncoderConfig audio = m_audio;
    // Both Take calls run while the list is built, before either result is looked at; if both
    // fail, the video problem is the one reported.
    for (const QString& problem : {m_videoEditors->Take(FieldsOf(video)), m_audioEditors->Take(FieldsOf(audio))}) {
        if (!problem.isEmpty()) {
            SetStatus(problem + QStringLiteral(" Nothing was sent."), true);
            return;
        }
    }
    SetStatus(QStringLiteral("Sending the settings..."));
    // -1 stands for a call that gave no result; only 0 counts as accepted.
    auto verdict = std::make_shared<std::pair<int, int>>(-1, -1);
    NetSession* session = m_session;
    RunOnWorker(
        [session, video, audio, verdict]() mutable {
            verdict->first = HDMI_NETSDK_SetConfig(session, NETSDK_CFG_SET_VIDEOENC, &video, 0, kTimeoutMs);
            verdict->second = HDMI_NETSDK_SetConfig(session, NETSDK_CFG_SET_AUDIOENC, &audio, 0, kTimeoutMs);
        },
        [this, verdict] {
            const bool videoOk = verdict->first == 0;
            const bool audioOk = verdict->second == 0;
            const QString text = videoOk && audioOk
                                     ? QStringLiteral("The device accepted the video and audio settings.")
                                 : videoOk ? QStringLiteral(
                                                 "The device accepted the video settings and refused the audio "
                                                 "settings (or did not answer).")
                                 : audioOk ? QStringLiteral(
                                                 "The device refused the video settings (or did not answer) "
                                                 "and accepted the audio settings.")
                                           : QStringLiteral("The device refused the settings or did not answer.");
            // Show what the device holds now; the verdict stays in view.
            Read();
            // Read has just put ShowReadout's follow-up into m_callDone; wrapping it makes the
            // verdict's SetStatus run after ShowReadout, so the verdict replaces the read's own
            // status line.
            m_callDone = [this, text, problem = !(videoOk && audioOk), done = std::move(m_callDone)] {
                if (done)
                    done();
                SetStatus(text, problem);
            };
        });
}

void DeviceSettingsWindow::ResetDevice()
{
    if (CallRunning())
        return;
    const auto answer =
        QMessageBox::question(this, QStringLiteral("Reset device"),
                              QStringLiteral("Reset %1 to its start-up settings? Its live streams stop and reconnect.")
                                  .arg(DeviceText(m_device)),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes)
        return;
    SetStatus(QStringLiteral("Resetting the device..."));
    auto result = std::make_shared<int>(-1);
    NetSession* session = m_session;
    RunOnWorker([session, result] { *result = HDMI_NETSDK_Reset(session); },
                [this, result] {
                    const bool ok = *result == 0;
                    Read();
                    // Same wrapping as in Apply: the reset verdict is shown after the following
                    // read has filled in the values.
                    m_callDone = [this, ok, done = std::move(m_callDone)] {
                        if (done)
                            done();
                        SetStatus(ok ? QStringLiteral("The device was reset.")
                                     : QStringLiteral("The device refused the reset or did not answer."),
                                  !ok);
                    };
                });
}

void DeviceSettingsWindow::UpgradeFirmware()
{
    if (m_upgrading)
        return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Firmware file"));
    if (path.isEmpty())
        return;
    m_progress->setValue(0);
    m_progress->setVisible(true);
    // Set before starting and cleared again if the start fails; otherwise only an OK or FAIL event
    // clears it.
    m_upgrading = true;
    UpdateButtons();
    const QByteArray utf8 = path.toUtf8();
    const int started = HDMI_NETSDK_Upgrade(m_session, utf8.constData());
    if (started != 0) {
        m_upgrading = false;
        m_progress->setVisible(false);
        UpdateButtons();
        SetStatus(QStringLiteral("The upgrade did not start: %1 is no readable file of at most 2 GiB, or an "
                                 "upgrade is still running.")
                      .arg(path),
                  true);
        return;
    }
    SetStatus(QStringLiteral("Upgrading with %1...").arg(path));
}

// Static so that it can serve as a plain callback; userData is the window given at Login. It
// touches no widget, since it runs off the window's thread.
void DeviceSettingsWindow::SessionEventProc(NetSession*, int32_t event, void* data, void* userData)
{
    // The upgrade thread: hand the event to the window's thread.
    if (userData == nullptr || event < NETSDK_EVENT_UPGRADE_START || event > NETSDK_EVENT_UPGRADE_FAIL)
        return;
    const int percent = event == NETSDK_EVENT_UPGRADE_PROGRESS && data != nullptr ? *static_cast<int32_t*>(data) : -1;
    auto* upgrade = new UpgradeEvent(event, percent);
    // Marked before posting, since after postEvent the event belongs to Qt's queue; event() makes
    // the matching MarkEventTaken call.
    MarkEventHandedOver(upgrade);
    QCoreApplication::postEvent(static_cast<DeviceSettingsWindow*>(userData), upgrade);
}

bool DeviceSettingsWindow::event(QEvent* event)
{
    // Called for every event, including the ones QWidget handles.
    MarkEventTaken(event);
    if (event->type() == kUpgradeEvent) {
        const auto* upgrade = static_cast<UpgradeEvent*>(event);
        OnUpgradeEvent(upgrade->Event(), upgrade->Percent());
        return true;
    }
    return QWidget::event(event);
}

void DeviceSettingsWindow::OnUpgradeEvent(int event, int percent)
{
    switch (event) {
        case NETSDK_EVENT_UPGRADE_START:
            SetStatus(QStringLiteral("Connecting for the upgrade..."));
            break;
        case NETSDK_EVENT_UPGRADE_PROGRESS:
            // Only the bar is clamped; the status shows the raw value, so 130 fills the bar to 100
            // while the text says 130 %.
            m_progress->setValue(std::clamp(percent, 0, 100));
            SetStatus(QStringLiteral("Sending the firmware: %1 %").arg(percent));
            break;
        case NETSDK_EVENT_UPGRADE_SENT:
            m_progress->setValue(100);
            SetStatus(QStringLiteral("Firmware sent; waiting for the device's verdict..."));
            break;
        case NETSDK_EVENT_UPGRADE_OK:
        case NETSDK_EVENT_UPGRADE_FAIL:
            // Only these two events end an upgrade; until one arrives, a second upgrade stays
            // blocked.
            m_upgrading = false;
            UpdateButtons();
            SetStatus(event == NETSDK_EVENT_UPGRADE_OK ? QStringLiteral("The device accepted the firmware.")
                                                       : QStringLiteral("The upgrade failed."),
                      event == NETSDK_EVENT_UPGRADE_FAIL);
            break;
        default:
            break;
    }
}
