// The main dialog's logic against a fake device, with the real device
// client, stream receiver and player on a real X server.
#include "fake_encoder.h"

#include "viewer/about_dlg.h"
#include "viewer/viewer_notify.h"
#include "viewer/zevrin_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using zevrin::test::FakeEncoder;

namespace {

// What CaptureTip saw of a message box; shown stays false when no modal QMessageBox appeared while
// the action ran, and the other fields then keep their defaults.
struct Tip {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs action, which opens a modal message box, records the box and
// presses its OK button.
Tip CaptureTip(const std::function<void()>& action)
{
    Tip tip;
    QTimer poll;
    poll.setInterval(20);
    // The action blocks inside the box's own modal event loop and this timer keeps firing there,
    // which is how the box can be read and closed while action() has not yet returned.
    QObject::connect(&poll, &QTimer::timeout, [&tip] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Polls that find no box, or come after the first box was handled, do nothing, so only the
        // first box is recorded.
        if (box == nullptr || tip.shown)
            return;
        tip.shown = true;
        tip.caption = box->windowTitle();
        tip.text = box->text();
        tip.buttons = box->standardButtons();
        tip.icon = box->icon();
        // Clicking OK ends the modal loop, letting action() return so the timer can be stopped.
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    action();
    poll.stop();
    return tip;
}

QComboBox* Combo(CZevrinDlg& dialog, int id)
{
    // qobject_cast gives null when the item with this id is not a combo box.
    return qobject_cast<QComboBox*>(dialog.GetDlgItem(id));
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The checked resolution item (0..3), -1 for none; -2 for more than one.
int CheckedResolution(const CVideoView* view)
{
    // Relies on the four resolution command ids being consecutive from ID_RES_1920X1080. Example:
    // items 1 and 3 checked gives 1 after i=1, then -2 at i=3; once -2, further checks keep it -2.
    int checked = -1;
    for (int i = 0; i < 4; ++i) {
        if (view->CommandAction(ID_RES_1920X1080 + i)->isChecked())
            checked = checked == -1 ? i : -2;
    }
    return checked;
}

bool AudioOnChecked(const CVideoView* view)
{
    const bool on = view->CommandAction(ID_AUDIO_ON)->isChecked();
    const bool off = view->CommandAction(ID_AUDIO_OFF)->isChecked();
    // True only for On checked with Off clear; both checked or neither counts as not on.
    return on && !off;
}

}  // namespace

// QtTest runs each private slot as a test, calling init before and cleanup after every one, so
// each test gets a fresh fake device and a fresh dialog; slots ending in _data feed rows to the
// slot of the same name.
class DialogTest : public QObject {
    Q_OBJECT

private:
    // The fake device the dialog connects to over loopback; it must outlive the dialog, hence the
    // order in cleanup.
    std::unique_ptr<FakeEncoder> device;
    std::unique_ptr<CZevrinDlg> dialog;

    void OpenDialog()
    {
        // Points the dialog at the fake's listening port instead of the default address.
        dialog = std::make_unique<CZevrinDlg>(DeviceAddress{"127.0.0.1", device->Port()});
        dialog->show();
        // A failing QVERIFY inside a helper returns from the helper only; the calling test carries
        // on.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Start, and wait until the stream plays and the settings were read.
    void StartPlaying()
    {
        // Session and Stream exist as soon as Start returns; the player and the enabled Set button
        // come later, so those are polled with QTRY.
        dialog->OnBnClickedStart();
        QVERIFY(dialog->Session() != nullptr);
        QVERIFY(dialog->Stream() != nullptr);
        QTRY_VERIFY(dialog->HasPlayer());
        QTRY_VERIFY(dialog->GetDlgItem(IDC_SET)->isEnabled());
        // The audio settings read is taken as the mark that the settings reads are done, so combos
        // and menu checks can be inspected next; the count also shows that read happened once.
        QTRY_COMPARE(device->Count("GET_AUDIOENC"), 1);
    }

private slots:
    void init()
    {
        device = std::make_unique<FakeEncoder>();
        OpenDialog();
    }

    void cleanup()
    {
        // Dialog first, so it closes its sessions while the fake device still exists.
        dialog.reset();
        device.reset();
    }

    void initialTextsAndState()
    {
        // Initial state before Start: fixed texts, both combos empty and disabled along with Set,
        // Start as the default button, no session, stream or player, and stretch mode 1.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("VELTRIX(1.5)"));
        QCOMPARE(qobject_cast<QPushButton*>(dialog->GetDlgItem(IDC_START))->text(), QStringLiteral("Start"));
        QCOMPARE(qobject_cast<QPushButton*>(dialog->GetDlgItem(IDC_CLOSE))->text(), QStringLiteral("Close"));
        QCOMPARE(qobject_cast<QPushButton*>(dialog->GetDlgItem(IDC_SET))->text(), QStringLiteral("Set"));
        QCOMPARE(qobject_cast<QGroupBox*>(dialog->GetDlgItem(IDC_OPTION_GROUP))->title(), QStringLiteral("Option"));
        QCOMPARE(qobject_cast<QLabel*>(dialog->GetDlgItem(IDC_RES_LABEL))->text(), QStringLiteral("Resolution:"));
        QCOMPARE(qobject_cast<QLabel*>(dialog->GetDlgItem(IDC_AUDIO_LABEL))->text(), QStringLiteral("Audio:"));
        // The combo's last preset reads 352x288 while the menu's last item reads 320*240;
        // menuCommands shows that item sends the 352x288 preset.
        QCOMPARE(Items(Combo(*dialog, IDC_RES_COMBO)), QStringList({"1920x1080", "1280x720", "720x576", "352x288"}));
        QCOMPARE(Items(Combo(*dialog, IDC_AUDIO_COMBO)), QStringList({"Off", "On"}));
        for (int id : {IDC_RES_COMBO, IDC_AUDIO_COMBO, IDC_SET})
            QVERIFY(!dialog->GetDlgItem(id)->isEnabled());
        QCOMPARE(Combo(*dialog, IDC_RES_COMBO)->currentIndex(), -1);
        QCOMPARE(Combo(*dialog, IDC_AUDIO_COMBO)->currentIndex(), -1);
        QVERIFY(qobject_cast<QPushButton*>(dialog->GetDlgItem(IDC_START))->isDefault());
        QVERIFY(dialog->Session() == nullptr && dialog->Stream() == nullptr && !dialog->HasPlayer());
        QCOMPARE(dialog->StretchMode(), 1);

        // The view's menus: texts, ids, order and the checks at construction.
        CVideoView* view = dialog->View();
        const QList<QAction*> top = view->PopupMenu()->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0]->text(), QStringLiteral(" Resolution"));
        QCOMPARE(top[1]->text(), QStringLiteral(" Audio"));
        QStringList resolution;
        for (QAction* action : top[0]->menu()->actions())
            resolution << action->text() + "=" + QString::number(action->data().toInt());
        // Each menu action carries its command id as data: resolutions 7 to 10 in order, and audio
        // lists On (12) before Off (11).
        QCOMPARE(resolution, QStringList({"1920*1080=7", "1280*720=8", "720*576=9", "320*240=10"}));
        QStringList audio;
        for (QAction* action : top[1]->menu()->actions())
            audio << action->text() + "=" + QString::number(action->data().toInt());
        QCOMPARE(audio, QStringList({"On=12", "Off=11"}));
        // At construction the first resolution and audio Off are checked.
        QCOMPARE(CheckedResolution(view), 0);
        QVERIFY(!AudioOnChecked(view));
        QVERIFY(view->CommandAction(ID_AUDIO_OFF)->isChecked());
    }

    void startReadsSettings_data()
    {
        // Columns: the video width and height and the audio enable the fake reports, then the
        // expected combo index and menu check after Start; -1 means no combo selection. Only an
        // exact width and height pair selects a preset, and enable maps straight to the audio
        // index, so 2 has no item; the menu still checks On, as CheckAudioItem does for any
        // non-zero value in checkItemRules.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("enable");
        QTest::addColumn<int>("resIndex");
        QTest::addColumn<int>("checkedRes");
        QTest::addColumn<int>("audioIndex");
        QTest::addColumn<bool>("audioOnChecked");
        QTest::newRow("1920x1080 off") << 1920 << 1080 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("1280x720 on") << 1280 << 720 << 1 << 1 << 1 << 1 << true;
        QTest::newRow("720x576 on") << 720 << 576 << 1 << 2 << 2 << 1 << true;
        QTest::newRow("352x288 off") << 352 << 288 << 0 << 3 << 3 << 0 << false;
        // No preset matches: selection cleared, checks as they were.
        QTest::newRow("800x600") << 800 << 600 << 0 << -1 << 0 << 0 << false;
        // Width matches preset 1 but height does not.
        QTest::newRow("1280x1080") << 1280 << 1080 << 1 << -1 << 0 << 1 << true;
        // No item for 2: selection cleared, "On" checked.
        QTest::newRow("enable 2") << 1920 << 1080 << 2 << 0 << 0 << -1 << true;
    }

    void startReadsSettings()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, enable);
        QFETCH(int, resIndex);
        QFETCH(int, checkedRes);
        QFETCH(int, audioIndex);
        QFETCH(bool, audioOnChecked);
        // Set before Start so the reads Start triggers see these values.
        device->SetVideoSetting("WIDTH", width);
        device->SetVideoSetting("HEIGHT", height);
        device->SetAudioSetting("ENABLE", enable);
        StartPlaying();
        QCOMPARE(Combo(*dialog, IDC_RES_COMBO)->currentIndex(), resIndex);
        QCOMPARE(CheckedResolution(dialog->View()), checkedRes);
        QCOMPARE(Combo(*dialog, IDC_AUDIO_COMBO)->currentIndex(), audioIndex);
        QCOMPARE(AudioOnChecked(dialog->View()), audioOnChecked);
        for (int id : {IDC_RES_COMBO, IDC_AUDIO_COMBO, IDC_SET})
            QVERIFY(dialog->GetDlgItem(id)->isEnabled());
        // The stream request: TCP, no receive port.
        const auto play = device->Requests("PLAY");
        // Exactly one PLAY, byte for byte: stream 0 and transport 0, with an empty authorization
        // and no body.
        QCOMPARE(play.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(play[0].header),
                 QStringLiteral("PLAY HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nSTREAM:0\r\nTRANSPORT:0\r\n"
                                "CONTENT-LENGTH:0\r\n\r\n"));
        // The video settings are read once, like the audio ones StartPlaying waited for.
        QCOMPARE(device->Count("GET_VIDEOENC"), 1);
    }

    void refusedReadsStillEnableControls()
    {
        // Both reads refused: Start must still enable all three controls, leave both combos
        // unselected and keep the construction menu checks.
        device->Refuse("GET_VIDEOENC");
        device->Refuse("GET_AUDIOENC");
        dialog->OnBnClickedStart();
        QTRY_VERIFY(dialog->GetDlgItem(IDC_SET)->isEnabled());
        QVERIFY(dialog->GetDlgItem(IDC_RES_COMBO)->isEnabled());
        QVERIFY(dialog->GetDlgItem(IDC_AUDIO_COMBO)->isEnabled());
        QCOMPARE(Combo(*dialog, IDC_RES_COMBO)->currentIndex(), -1);
        QCOMPARE(Combo(*dialog, IDC_AUDIO_COMBO)->currentIndex(), -1);
        QCOMPARE(CheckedResolution(dialog->View()), 0);
        QVERIFY(!AudioOnChecked(dialog->View()));
    }

    void secondStartDoesNothing()
    {
        StartPlaying();
        NetSession* session = dialog->Session();
        StreamSession* stream = dialog->Stream();
        // A second Start while playing must keep the same session and stream objects; the wait
        // gives any second PLAY time to reach the fake.
        dialog->OnBnClickedStart();
        QCOMPARE(dialog->Session(), session);
        QCOMPARE(dialog->Stream(), stream);
        QTest::qWait(300);
        QCOMPARE(device->Count("PLAY"), 1);
    }

    void closeBeforeStartOnlyRepaints()
    {
        // Close with nothing started creates no session and sends the fake no request.
        dialog->OnBnClickedClose();
        QVERIFY(dialog->Session() == nullptr);
        QVERIFY(device->Requests().empty());
    }

    void setOutcomes_data()
    {
        // Columns: whether Start ran, the combo indices chosen, the one command the fake refuses,
        // the box's expected text, how many video and audio writes reach the fake, and the enable
        // value in the audio body. The rows show the order Set works in: video write, audio read,
        // audio write, each refusal stopping what follows, with success reported only when all of
        // them pass.
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("resIndex");
        QTest::addColumn<int>("audioIndex");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("videoWrites");
        QTest::addColumn<int>("audioWrites");
        QTest::addColumn<int>("enableWritten");
        QTest::newRow("both accepted") << true << 2 << 1 << ""
                                       << "Set successed!" << 1 << 1 << 1;
        QTest::newRow("audio off") << true << 0 << 0 << ""
                                   << "Set successed!" << 1 << 1 << 0;
        QTest::newRow("no session") << false << 1 << 1 << ""
                                    << "Set failed!" << 0 << 0 << 0;
        QTest::newRow("no resolution") << true << -1 << 1 << ""
                                       << "Set failed!" << 0 << 0 << 0;
        QTest::newRow("preset refused") << true << 1 << 1 << "SET_VIDEOENC"
                                        << "Set failed!" << 1 << 0 << 0;
        QTest::newRow("audio read refused") << true << 1 << 1 << "GET_AUDIOENC"
                                            << "Set failed!" << 1 << 0 << 0;
        QTest::newRow("audio write refused") << true << 1 << 1 << "SET_AUDIOENC"
                                             << "Set failed!" << 1 << 1 << 1;
        // A resolution but no audio selection writes enable -1.
        QTest::newRow("no audio selection") << true << 3 << -1 << ""
                                            << "Set successed!" << 1 << 1 << -1;
    }

    void setOutcomes()
    {
        QFETCH(bool, started);
        QFETCH(int, resIndex);
        QFETCH(int, audioIndex);
        QFETCH(QString, refused);
        QFETCH(QString, message);
        QFETCH(int, videoWrites);
        QFETCH(int, audioWrites);
        QFETCH(int, enableWritten);
        if (started)
            StartPlaying();
        // Refused only after StartPlaying, so Start's own reads succeed and a refused GET_AUDIOENC
        // hits the read Set makes.
        if (!refused.isEmpty())
            device->Refuse(refused.toStdString());
        // An index of -1 clears the selection.
        Combo(*dialog, IDC_RES_COMBO)->setCurrentIndex(resIndex);
        Combo(*dialog, IDC_AUDIO_COMBO)->setCurrentIndex(audioIndex);
        // Menu checks before Set, compared at the end.
        const int checkedBefore = CheckedResolution(dialog->View());
        const bool audioOnBefore = AudioOnChecked(dialog->View());

        // Set shows its result in a modal box, which CaptureTip reads and closes.
        const Tip tip = CaptureTip([this] { dialog->OnBnClickedSet(); });
        QVERIFY(tip.shown);
        QCOMPARE(tip.caption, QStringLiteral("Tip"));
        QCOMPARE(tip.text, message);
        QCOMPARE(tip.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(device->Count("SET_VIDEOENC"), videoWrites);
        QCOMPARE(device->Count("SET_AUDIOENC"), audioWrites);
        if (videoWrites > 0) {
            // Only rows with a video write get here, and they all carry an index from 0 to 3.
            const VideoEncoderConfig& preset = kResolutionPresets[resIndex];
            // Expected body: codec, key interval 50, frame rate 25, rate control and profile are
            // fixed, while width, height, bitrate and quality come from the chosen preset, e.g.
            // index 2 gives WIDTH=720 and HEIGHT=576.
            const std::string body =
                "CODEC=0\r\nWIDTH=" + std::to_string(preset.width) + "\r\nHEIGHT=" + std::to_string(preset.height) +
                "\r\nBITRATE=" + std::to_string(preset.bitrate) +
                "\r\nKEYGOP=50\r\nFRAMERATE=25\r\nRC=0\r\nQUALITY=" + std::to_string(preset.quality) +
                "\r\nPROFILE=1\r\n";
            QCOMPARE(QString::fromStdString(device->Requests("SET_VIDEOENC").back().body),
                     QString::fromStdString(body));
        }
        // The enable value written equals the audio combo index in every row, -1 included when
        // nothing is selected.
        if (audioWrites > 0) {
            // Only enable changes; the rest goes back as the device reported it.
            QCOMPARE(QString::fromStdString(device->Requests("SET_AUDIOENC").back().body),
                     QStringLiteral("ENABLE=%1\r\nCODEC=2\r\nSAMPLES=48000\r\nBITRATE=128\r\nBITWIDTH=16\r\n"
                                    "CHANNEL=2\r\n")
                         .arg(enableWritten));
        }
        // Set never moves the menu checks.
        QCOMPARE(CheckedResolution(dialog->View()), checkedBefore);
        QCOMPARE(AudioOnChecked(dialog->View()), audioOnBefore);
    }

    void setWithEditedTextFails()
    {
        // With the index still 1 but the edit text changed to a size no preset has, Set fails and
        // writes nothing, so the text is what gets matched.
        StartPlaying();
        QComboBox* combo = Combo(*dialog, IDC_RES_COMBO);
        combo->setCurrentIndex(1);
        combo->setEditText(QStringLiteral("1024x768"));
        const Tip tip = CaptureTip([this] { dialog->OnBnClickedSet(); });
        QCOMPARE(tip.text, QStringLiteral("Set failed!"));
        QCOMPARE(device->Count("SET_VIDEOENC"), 0);
    }

    void menuCommands_data()
    {
        // Columns: the command triggered, whether the fake refuses the matching write, then the
        // menu check and combo index expected for resolution and audio afterwards. An accepted
        // command moves both the check and the combo; a refused one leaves preset 1 and audio off.
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("checkedRes");
        QTest::addColumn<int>("resIndex");
        QTest::addColumn<bool>("audioOn");
        QTest::addColumn<int>("audioIndex");
        // The device starts at 1280x720 (preset 1) with audio off.
        QTest::newRow("1920*1080 accepted") << int(ID_RES_1920X1080) << false << 0 << 0 << false << 0;
        QTest::newRow("720*576 accepted") << int(ID_RES_720X576) << false << 2 << 2 << false << 0;
        QTest::newRow("320*240 sends 352x288") << int(ID_RES_320X240) << false << 3 << 3 << false << 0;
        QTest::newRow("720*576 refused") << int(ID_RES_720X576) << true << 1 << 1 << false << 0;
        QTest::newRow("audio on accepted") << int(ID_AUDIO_ON) << false << 1 << 1 << true << 1;
        QTest::newRow("audio on refused") << int(ID_AUDIO_ON) << true << 1 << 1 << false << 0;
    }

    void menuCommands()
    {
        QFETCH(int, command);
        QFETCH(bool, refuse);
        QFETCH(int, checkedRes);
        QFETCH(int, resIndex);
        QFETCH(bool, audioOn);
        QFETCH(int, audioIndex);
        StartPlaying();
        // Resolution ids 7 to 10 lie below the audio ids 11 and 12, so this comparison picks the
        // write the command sends.
        const bool video = command <= ID_RES_320X240;
        const std::string write = video ? "SET_VIDEOENC" : "SET_AUDIOENC";
        if (refuse)
            device->Refuse(write);
        dialog->View()->CommandAction(command)->trigger();
        // Wait for the write to reach the fake, then let one pass of events deliver its outcome to
        // the view and combos.
        QTRY_COMPARE(device->Count(write), 1);
        QCoreApplication::processEvents();
        QCOMPARE(CheckedResolution(dialog->View()), checkedRes);
        QCOMPARE(Combo(*dialog, IDC_RES_COMBO)->currentIndex(), resIndex);
        QCOMPARE(AudioOnChecked(dialog->View()), audioOn);
        QCOMPARE(Combo(*dialog, IDC_AUDIO_COMBO)->currentIndex(), audioIndex);
        if (video && !refuse) {
            // Command id minus the first resolution id is the preset index; e.g. ID_RES_320X240
            // gives 3, whose width and height the fake must now report.
            const VideoEncoderConfig& preset = kResolutionPresets[command - ID_RES_1920X1080];
            QCOMPARE(device->VideoSetting("WIDTH"), preset.width);
            QCOMPARE(device->VideoSetting("HEIGHT"), preset.height);
        }
        // No message box for menu commands.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void menuCommandsWithoutSessionChangeNothing()
    {
        // Without a session the commands change no check and send nothing; the short wait gives
        // any queued work time to run.
        dialog->View()->CommandAction(ID_RES_720X576)->trigger();
        dialog->View()->CommandAction(ID_AUDIO_ON)->trigger();
        QTest::qWait(100);
        QCOMPARE(CheckedResolution(dialog->View()), 0);
        QVERIFY(!AudioOnChecked(dialog->View()));
        QVERIFY(device->Requests().empty());
    }

    void closeStopsStreamAndLogsOut()
    {
        StartPlaying();
        Combo(*dialog, IDC_RES_COMBO)->setCurrentIndex(2);
        Combo(*dialog, IDC_AUDIO_COMBO)->setCurrentIndex(1);
        // After Close the resolution combo and Set are disabled while the audio combo stays
        // enabled, and both selections are kept.
        dialog->OnBnClickedClose();
        // StopPlay returned: the stream-closed callback has closed the player.
        QVERIFY(!dialog->HasPlayer());
        QVERIFY(dialog->Session() == nullptr && dialog->Stream() == nullptr);
        // Waits until the fake has no stream connection left.
        QVERIFY(device->WaitForOpenStreams(0));
        QVERIFY(!dialog->GetDlgItem(IDC_RES_COMBO)->isEnabled());
        QVERIFY(!dialog->GetDlgItem(IDC_SET)->isEnabled());
        QVERIFY(dialog->GetDlgItem(IDC_AUDIO_COMBO)->isEnabled());
        QCOMPARE(Combo(*dialog, IDC_RES_COMBO)->currentIndex(), 2);
        QCOMPARE(Combo(*dialog, IDC_AUDIO_COMBO)->currentIndex(), 1);
        // Start works again and a new player opens.
        dialog->OnBnClickedStart();
        QTRY_VERIFY(dialog->HasPlayer());
        // A second PLAY: Close left the dialog able to start a fresh stream.
        QTRY_COMPARE(device->Count("PLAY"), 2);
        QTRY_VERIFY(dialog->GetDlgItem(IDC_SET)->isEnabled());
    }

    void lostStreamClosesPlayerAndReconnects()
    {
        StartPlaying();
        // PLAY is refused before the streams drop, so the dialog cannot reopen at once and the
        // state without a player can be observed.
        device->Refuse("PLAY");
        device->DropStreams();
        QTRY_VERIFY(!dialog->HasPlayer());
        // Losing the stream closes only the player; session, stream and controls remain.
        QVERIFY(dialog->Session() != nullptr && dialog->Stream() != nullptr);
        QVERIFY(dialog->GetDlgItem(IDC_SET)->isEnabled());
        QVERIFY(dialog->GetDlgItem(IDC_RES_COMBO)->isEnabled());
        // The device takes the stream again: a new player, settings read again.
        device->Refuse("PLAY", false);
        // The longer timeout leaves room for the dialog to send PLAY again; a second GET_VIDEOENC
        // shows the settings are read again after the new PLAY.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->HasPlayer(), 8000);
        QTRY_COMPARE(device->Count("GET_VIDEOENC"), 2);
    }

    void stretchChangesRaceStreamRestarts()
    {
        // The worker closes and reopens the player while the user-interface
        // thread changes its stretch mode: the change must never reach a
        // player being closed (the sanitizer build catches a late one).
        StartPlaying();
        QElapsedTimer timer;
        timer.start();
        int restarts = 0;
        // For three seconds, drop the stream whenever a player exists and, between drops, send
        // fifty full-screen on and off pairs; restarts counts the drops, at least two are needed
        // for the race to have run, and the player must come back at the end.
        while (timer.elapsed() < 3000) {
            if (dialog->HasPlayer()) {
                device->DropStreams();
                ++restarts;
            }
            for (int i = 0; i < 50; ++i) {
                dialog->OnViewerNotify(VN_FULLSCREEN_ON, 0);
                dialog->OnViewerNotify(VN_FULLSCREEN_OFF, 0);
            }
            QCoreApplication::processEvents();
        }
        QVERIFY(restarts >= 2);
        QTRY_VERIFY(dialog->HasPlayer());
    }

    void descriptionWithoutVideoOpensNoPlayer()
    {
        // A description without video: Start still finishes its reads and enables Set, but no
        // player opens and stretch mode keeps its value of 1.
        StreamInfo description = device->Description();
        description.hasVideo = 0;
        description.width = 720;
        description.height = 576;
        device->SetDescription(description);
        dialog->OnBnClickedStart();
        QTRY_VERIFY(dialog->GetDlgItem(IDC_SET)->isEnabled());
        QVERIFY(!dialog->HasPlayer());
        QCOMPARE(dialog->StretchMode(), 1);
    }

    // On a platform whose windows are not X11 windows (Qt's wayland platform
    // under a Wayland session; offscreen here) no player can draw into the
    // view: the view says so instead of staying black.
    void unopenablePlayerIsReportedInTheView()
    {
        // Under xcb the player can open, so this case only runs on another platform.
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            QSKIP("needs a Qt platform without X11 windows (QT_QPA_PLATFORM=offscreen)");
        dialog->OnBnClickedStart();
        QTRY_VERIFY(dialog->GetDlgItem(IDC_SET)->isEnabled());
        QVERIFY(!dialog->HasPlayer());
        const QString notice = dialog->View()->Notice();
        // The notice must name the platform it failed on.
        QVERIFY2(notice.startsWith(QStringLiteral("The picture cannot be shown")), qPrintable(notice));
        QVERIFY2(notice.contains(QGuiApplication::platformName()), qPrintable(notice));
    }

    void stretchModeFollowsDescription_data()
    {
        // Stretch mode follows the size in the stream description: the 16:9 sizes here give 3, the
        // others 1.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("mode");
        QTest::newRow("1920x1080") << 1920 << 1080 << 3;
        QTest::newRow("1280x720") << 1280 << 720 << 3;
        QTest::newRow("720x576") << 720 << 576 << 1;
        QTest::newRow("352x288") << 352 << 288 << 1;
    }

    void stretchModeFollowsDescription()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, mode);
        StreamInfo description = device->Description();
        description.width = width;
        description.height = height;
        device->SetDescription(description);
        StartPlaying();
        QCOMPARE(dialog->StretchMode(), mode);
    }

    void stretchModeTable_data()
    {
        // Worked cases for StretchModeForAspect: exact 16:9 (1920x1080, 1280x720, 3840x2160) gives
        // 3, exact 4:3 (640x480, 1024x768) gives 2, and everything else gives 1, including
        // 1920x1081 just off 16:9 and any size with a zero side.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("mode");
        QTest::newRow("1920x1080") << 1920 << 1080 << 3;
        QTest::newRow("1280x720") << 1280 << 720 << 3;
        QTest::newRow("3840x2160") << 3840 << 2160 << 3;
        QTest::newRow("640x480") << 640 << 480 << 2;
        QTest::newRow("1024x768") << 1024 << 768 << 2;
        QTest::newRow("720x576") << 720 << 576 << 1;
        QTest::newRow("352x288") << 352 << 288 << 1;
        QTest::newRow("1920x1081") << 1920 << 1081 << 1;
        QTest::newRow("height 0") << 1920 << 0 << 1;
        QTest::newRow("both 0") << 0 << 0 << 1;
        QTest::newRow("width 0") << 0 << 1080 << 1;
    }

    void stretchModeTable()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, mode);
        QCOMPARE(StretchModeForAspect(width, height), mode);
    }

    void escapeIsSwallowed()
    {
        // Escape goes to the dialog and then to a focused combo, enabled by hand since it is
        // disabled before Start; the dialog must still be visible afterwards.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        Combo(*dialog, IDC_AUDIO_COMBO)->setEnabled(true);
        Combo(*dialog, IDC_AUDIO_COMBO)->setFocus();
        QTest::keyClick(Combo(*dialog, IDC_AUDIO_COMBO), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->result(), 0);
    }

    void closeBoxStopsStream()
    {
        StartPlaying();
        // Closing the window stops the stream and session as Close does, and the result is
        // Rejected.
        QVERIFY(dialog->close());
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->HasPlayer());
        QVERIFY(dialog->Session() == nullptr && dialog->Stream() == nullptr);
        QVERIFY(device->WaitForOpenStreams(0));
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void layoutFollowsSize()
    {
        dialog->resize(1000, 600);
        QTRY_COMPARE(dialog->size(), QSize(1000, 600));
        // Layout rule: the view sits 8 from the top left, 272 narrower and 16 shorter than the
        // dialog, and the controls stand in a column starting 264 from the right edge. At
        // 1000x600: p is 736, Start at 796, the group from 744 to 992, the view 728 by 584.
        QCOMPARE(dialog->View()->geometry(), QRect(8, 8, 1000 - 272, 600 - 16));
        const int p = 1000 - 264;
        const QRect start = dialog->GetDlgItem(IDC_START)->geometry();
        const QRect close = dialog->GetDlgItem(IDC_CLOSE)->geometry();
        const QRect group = dialog->GetDlgItem(IDC_OPTION_GROUP)->geometry();
        const QRect resLabel = dialog->GetDlgItem(IDC_RES_LABEL)->geometry();
        const QRect resCombo = dialog->GetDlgItem(IDC_RES_COMBO)->geometry();
        const QRect audioLabel = dialog->GetDlgItem(IDC_AUDIO_LABEL)->geometry();
        const QRect audioCombo = dialog->GetDlgItem(IDC_AUDIO_COMBO)->geometry();
        const QRect set = dialog->GetDlgItem(IDC_SET)->geometry();
        QCOMPARE(start.x(), p + 60);
        QCOMPARE(close.x(), start.x() + start.width() + 30);
        QCOMPARE(group.x(), p + 8);
        QCOMPARE(group.x() + group.width(), 1000 - 8);
        QCOMPARE(resLabel.x(), group.x() + 8);
        // Each combo fills its row from 8 past its label to 8 inside the group's right edge.
        QCOMPARE(resCombo.x(), resLabel.x() + resLabel.width() + 8);
        QCOMPARE(resCombo.x() + resCombo.width(), group.x() + group.width() - 8);
        QCOMPARE(audioLabel.x(), group.x() + 8);
        QCOMPARE(audioCombo.x(), audioLabel.x() + audioLabel.width() + 8);
        QCOMPARE(audioCombo.x() + audioCombo.width(), group.x() + group.width() - 8);
        QCOMPARE(set.x(), group.x() + 100);

        // Taller only lengthens the view; nothing else moves vertically.
        dialog->resize(1000, 900);
        QTRY_COMPARE(dialog->size(), QSize(1000, 900));
        // At 900 tall only the view's height changes, to 884.
        QCOMPARE(dialog->View()->geometry(), QRect(8, 8, 1000 - 272, 900 - 16));
        QCOMPARE(dialog->GetDlgItem(IDC_START)->geometry(), start);
        QCOMPARE(dialog->GetDlgItem(IDC_SET)->geometry(), set);
        QCOMPARE(dialog->GetDlgItem(IDC_OPTION_GROUP)->geometry(), group);
    }

    void firstLayoutComesFromTheTemplate()
    {
        // Before any resize the controls stand where the template's dialog
        // units put them: the view's right edge is left of the column.
        const QRect view = dialog->View()->geometry();
        const QRect start = dialog->GetDlgItem(IDC_START)->geometry();
        const QRect group = dialog->GetDlgItem(IDC_OPTION_GROUP)->geometry();
        QVERIFY(view.x() > 0 && view.y() > 0);
        QVERIFY(view.x() + view.width() < group.x());
        QVERIFY(group.x() < start.x());
        QVERIFY(group.x() + group.width() <= dialog->width());
        // 745 x 422 units: the width/height ratio of the template for the font.
        const double ratio = double(dialog->width()) / dialog->height();
        // 745/422 is about 1.77; the bounds allow for how the font turns dialog units into pixels.
        QVERIFY2(ratio > 1.3 && ratio < 2.5, qPrintable(QString::number(ratio)));
    }

    void fullScreenKeepsTheNativeWindow()
    {
        StartPlaying();
        CVideoView* view = dialog->View();
        // The view is a native child of the dialog's window; its id must survive full screen both
        // ways, and the player must stay open throughout.
        const WId id = view->winId();
        const QRect normal = view->geometry();
        QCOMPARE(view->parent(), dialog->windowHandle());

        // A right-click in the window does nothing.
        QTest::mouseClick(view, Qt::RightButton, {}, QPoint(20, 20));
        QTest::qWait(50);
        QVERIFY(!view->PopupMenu()->isVisible());

        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(20, 20));
        // A double-click detaches the view from the dialog and stretches it over the primary
        // screen, keeping the same native window.
        QTRY_VERIFY(view->IsFullScreen());
        QCOMPARE(view->winId(), id);
        QVERIFY(view->parent() == nullptr);
        QTRY_COMPARE(view->geometry(), QGuiApplication::primaryScreen()->geometry());
        QVERIFY(dialog->HasPlayer());

        // In full screen the right button opens the context menu.
        QTest::mouseClick(view, Qt::RightButton, {}, QPoint(40, 40));
        QTRY_VERIFY(view->PopupMenu()->isVisible());
        view->PopupMenu()->hide();

        // Escape restores the dialog as parent and the geometry from before.
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!view->IsFullScreen());
        QCOMPARE(view->winId(), id);
        QCOMPARE(view->parent(), dialog->windowHandle());
        QTRY_COMPARE(view->geometry(), normal);
        QVERIFY(dialog->HasPlayer());

        // Double-click enters, double-click leaves.
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(view->IsFullScreen());
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(!view->IsFullScreen());
        QTRY_COMPARE(view->geometry(), normal);
        QCOMPARE(view->winId(), id);
    }

    void fullScreenPostsNothingWithoutOwner()
    {
        // A view with no dialog around it can still enter and leave full screen and gets its own
        // size back.
        CVideoView view;
        view.resize(100, 80);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.SetFullScreen(true);
        QVERIFY(view.IsFullScreen());
        view.SetFullScreen(false);
        QVERIFY(!view.IsFullScreen());
        QCOMPARE(view.size(), QSize(100, 80));
    }

    void checkItemRules()
    {
        CVideoView view;
        view.CheckResolutionItem(2);
        QCOMPARE(CheckedResolution(&view), 2);
        view.CheckResolutionItem(4);  // above 3: nothing
        QCOMPARE(CheckedResolution(&view), 2);
        view.CheckResolutionItem(-1);  // negative: none checked
        QCOMPARE(CheckedResolution(&view), -1);
        // CheckAudioItem checks On for any non-zero value, 7 included, and Off for 0.
        view.CheckAudioItem(7);
        QVERIFY(AudioOnChecked(&view));
        view.CheckAudioItem(0);
        QVERIFY(!AudioOnChecked(&view));
        // Choosing an item does not move a check by itself.
        view.CommandAction(ID_RES_1280X720)->trigger();
        QCOMPARE(CheckedResolution(&view), -1);
        view.CommandAction(ID_AUDIO_ON)->trigger();
        QVERIFY(!AudioOnChecked(&view));
    }

    void windowMenuOpensAbout()
    {
        QMenu* menu = dialog->SystemMenu();
        // A window shortcut needs the active window; other programs on the
        // same display may take the focus for a moment, so try a few times.
        for (int attempt = 0; attempt < 5 && !menu->isVisible(); ++attempt) {
            // Alt+Space is the shortcut pressed to open the window menu.
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog.get(), 2000))
                continue;
            QTest::keyClick(dialog.get(), Qt::Key_Space, Qt::AltModifier);
            QTest::qWait(100);
        }
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        QAction* about = nullptr;
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            if (action->data().toInt() == IDM_ABOUTBOX)
                about = action;
        }
        // The About item is found by its command id in the action data, and must have a separator
        // right before it.
        QVERIFY(about != nullptr);
        QCOMPARE(about->text(), QStringLiteral("&About Zevrin..."));
        QVERIFY(actions.indexOf(about) > 0 && actions[actions.indexOf(about) - 1]->isSeparator());

        // A right-click on the dialog's free area opens the same menu.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(dialog->width() - 4, dialog->height() - 4),
                                dialog->mapToGlobal(QPoint(dialog->width() - 4, dialog->height() - 4)));
        // The point is 4 pixels inside the bottom-right corner, within the 8-pixel margin the
        // layout leaves free.
        QApplication::sendEvent(dialog.get(), &click);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();

        QString title;
        QString text;
        QStringList buttons;
        // About is modal, so trigger() blocks; this timer fires inside that dialog's loop, records
        // title, text label and buttons, then accepts it so trigger() returns.
        QTimer::singleShot(100, [&] {
            auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            title = box->windowTitle();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("aboutText")))
                text = label->text();
            for (auto* button : box->findChildren<QPushButton*>())
                buttons << button->text();
            box->accept();
        });
        about->trigger();
        QCOMPARE(title, QStringLiteral("About Zevrin"));
        QCOMPARE(text, QStringLiteral("Zevrin, Version 1.0"));
        QCOMPARE(buttons, QStringList({"OK"}));
        // Any id from 16 to 31 opens it; other window commands do not.
        QTimer::singleShot(100, [] {
            if (auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget()))
                box->accept();
        });
        // 31 is the top of the range named above; after the call no modal box may remain open.
        dialog->OnSysCommand(31);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    // Without an X display the test reports itself skipped: exit code 77 is the skip code that
    // harnesses such as Automake and Meson understand.
    if (display == nullptr || *display == '\0') {
        std::puts("SKIP: no DISPLAY");
        return 77;
    }
    // X11 unless a test chooses otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // A QT_QPA_PLATFORM set beforehand, such as offscreen for the unopenable-player case, is kept;
    // QApplication must exist before qExec runs the tests, which create widgets.
    QApplication app(argc, argv);
    DialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialog_test.moc"
