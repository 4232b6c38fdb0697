// The device settings window and the statistics window against a real
// zevrin-device, inside this process; what reached the device is read back
// with zevrin-cli.
#include "viewer/device_settings_window.h"
#include "viewer/statistics_window.h"
#include "viewer/viewer_features.h"
#include "viewer/zevrin_dlg.h"

#include "tests/tools/tool_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <memory>

using zevrin::test::Device;
using zevrin::test::RunCli;

namespace {

// Runs zevrin-cli against the device on port and keeps only its standard output. The exit code is
// dropped here, so callers judge the result by the text alone.
QString Cli(int port, const std::vector<std::string>& args)
{
    return QString::fromStdString(RunCli(port, args).out);
}

// A spin box takes value directly. A combo box is searched by item data, not by its shown text:
// Codec 1 selects the item whose data is 1. If no item carries the value, findData gives -1 and
// setCurrentIndex(-1) leaves nothing selected. Any other widget type is left as it was.
void SetValue(QWidget* editor, int value)
{
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(value);
    else if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setCurrentIndex(combo->findData(value));
}

// The text must match exactly, including the & mnemonic marker, so callers pass "&Apply" and not
// "Apply". Returns the first match or nullptr, and the tests click the result without checking it.
QPushButton* Button(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Answers the next modal window (a question or a file chooser) with answer.
void AnswerNextModal(const std::function<void(QWidget*)>& answer)
{
    // The timer has no parent and polls every 20 ms. It must be started before the click that
    // opens the modal, because that click does not return until the modal closes, and the timer
    // keeps firing inside the modal's own event loop.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stops and schedules its own deletion before calling answer, so one call answers
            // exactly one modal even if answer opens another.
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start();
}

}  // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void appliesCheckedValuesAndShowsTheVerdict()
    {
        // The device starts at 352x288, so the width editor is expected to show 352 before
        // anything is changed.
        Device device({"--video", "352x288"});
        QVERIFY(device.ok());
        DeviceSettingsWindow window;
        window.Open(DeviceAddress{"127.0.0.1", device.port()});
        // Open returns before the read finishes. A status starting with "Read from" marks the
        // point where the editors hold the device's values.
        QTRY_VERIFY_WITH_TIMEOUT(window.Status().startsWith("Read from"), 10000);
        QVERIFY(window.windowTitle().endsWith(QString::number(device.port())));
        auto* width = qobject_cast<QSpinBox*>(window.Editor("Video encoder", "Width"));
        QVERIFY(width != nullptr);
        QCOMPARE(width->value(), 352);

        // Out of range: a clear message and nothing sent.
        SetValue(width, 353);
        Button(&window, "&Apply")->click();
        QVERIFY(window.Status().contains("Width must be an even number from 16 to 4096"));
        QVERIFY(window.Status().contains("Nothing was sent"));
        // Gives any request that did go out 200 ms to appear in the device log, so that its
        // absence from the log means something.
        QTest::qWait(200);
        QVERIFY(device.log().find("SET_VIDEOENC") == std::string::npos);

        SetValue(width, 640);
        SetValue(window.Editor("Video encoder", "Height"), 360);
        SetValue(window.Editor("Video encoder", "Frame rate"), 30);
        SetValue(window.Editor("Video encoder", "Key-frame interval"), 60);
        SetValue(window.Editor("Video encoder", "Codec"), 1);
        SetValue(window.Editor("Audio encoder", "Sample rate"), 44100);
        SetValue(window.Editor("Audio encoder", "Channels"), 1);
        Button(&window, "&Apply")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.Status().contains("accepted the video and audio settings"), 10000);
        // Waits for the window to stop being busy before reading the settings back with the CLI.
        QTRY_VERIFY(!window.Busy());
        const QString video = Cli(device.port(), {"get", "video"});
        // Each value is matched together with its trailing newline, so width=640 cannot be
        // satisfied by a line such as width=6400.
        QVERIFY2(video.contains("codec=1\n") && video.contains("width=640\n") && video.contains("height=360\n") &&
                     video.contains("framerate=30\n") && video.contains("keygop=60\n"),
                 qPrintable(video));
        const QString audio = Cli(device.port(), {"get", "audio"});
        QVERIFY2(audio.contains("samples=44100\n") && audio.contains("channel=1\n"), qPrintable(audio));

        // No answer at all is a verdict too.
        QCOMPARE(device.stop(), 0);
        Button(&window, "&Apply")->click();
        // With the device stopped, no answer ever comes, so this waits up to 20 s instead of 10 s
        // for the window's verdict.
        QTRY_VERIFY_WITH_TIMEOUT(window.Status().contains("refused the settings or did not answer"), 20000);
    }

    void resetsAfterConfirmationAndShowsReadOnlyValues()
    {
        Device device;
        QVERIFY(device.ok());
        // Frame rate is first set to 10 through the CLI, so a reset shows up as the change back to
        // 25.
        QCOMPARE(RunCli(device.port(), {"set", "video", "framerate=10"}).exitCode, 0);
        DeviceSettingsWindow window;
        window.Open(DeviceAddress{"127.0.0.1", device.port()});
        QTRY_VERIFY_WITH_TIMEOUT(window.Status().startsWith("Read from"), 10000);
        QStringList texts;
        // Gathers the text of every label in the window into one string, so the read-only model,
        // serial, video and audio lines can be checked together.
        for (QLabel* label : window.findChildren<QLabel*>())
            texts << label->text();
        const QString all = texts.join('\n');
        QVERIFY2(all.contains("Model: zevrin-device") && all.contains("Serial: ZVD-") &&
                     all.contains("Video: 1920x1080, frequency 60, scan 0") &&
                     all.contains("Audio: 48000 Hz, channels 2"),
                 qPrintable(all));

        // Cancel leaves the device alone.
        AnswerNextModal(
            [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Cancel)->click(); });
        Button(&window, "Reset &device...")->click();
        // Waits 300 ms after the cancelled confirmation, then checks that no SYSTEM_RESET reached
        // the device log.
        QTest::qWait(300);
        QVERIFY(device.log().find("SYSTEM_RESET") == std::string::npos);

        AnswerNextModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); });
        Button(&window, "Reset &device...")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.Status() == "The device was reset.", 10000);
        QVERIFY(Cli(device.port(), {"get", "video"}).contains("framerate=25\n"));
        // After the reset, the window's editor must show the device's frame rate of 25, not the 10
        // that was there before.
        QCOMPARE(qobject_cast<QSpinBox*>(window.Editor("Video encoder", "Frame rate"))->value(), 25);
    }

    void upgradeShowsItsProgressToTheEnd()
    {
        Device device;
        QVERIFY(device.ok());
        QTemporaryFile firmware;
        QVERIFY(firmware.open());
        // 200000 bytes of 'z'; the same count is later expected in the device log as "received
        // 200000 bytes".
        firmware.write(QByteArray(200000, 'z'));
        firmware.close();
        DeviceSettingsWindow window;
        window.Open(DeviceAddress{"127.0.0.1", device.port()});
        QTRY_VERIFY_WITH_TIMEOUT(!window.Busy(), 10000);
        QList<int> progress;
        // Records every value the progress bar takes. The upgrade must show at least three of
        // them, never decreasing, and end at 100.
        connect(window.Progress(), &QProgressBar::valueChanged, this, [&progress](int v) { progress << v; });
        const QString path = firmware.fileName();
        AnswerNextModal([path](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            chooser->selectFile(path);
            // accept is queued instead of called directly, so it runs from the file dialog's own
            // event loop after this timer slot has returned.
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
        });
        Button(&window, "&Upgrade firmware...")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.Status() == "The device accepted the firmware.", 20000);
        QVERIFY(window.Progress()->isVisible());
        QCOMPARE(window.Progress()->value(), 100);
        QVERIFY2(progress.size() >= 3, qPrintable(QString::number(progress.size())));
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(device.waitForLog("received 200000 bytes", 5));
    }

    void statisticsShowWhatTheStreamDelivers()
    {
        // The device's key-frame interval of 25 is the figure the statistics window must later
        // report.
        Device device({"--video", "1280x720", "--keygop", "25"});
        QVERIFY(device.ok());
        ViewerOptions options;
        // With the Statistics switch on, the features object owns a statistics window that must be
        // visible as soon as the dialog is shown.
        options[Switch::Statistics] = true;
        ViewerFeatures features(options, nullptr);
        CZevrinDlg dialog(DeviceAddress{"127.0.0.1", device.port()}, &features);
        features.Attach(&dialog);
        dialog.show();
        QVERIFY(features.Statistics() != nullptr && features.Statistics()->isVisible());
        QVERIFY(features.Statistics()->Text().contains("Stream: not started"));
        dialog.OnBnClickedStart();
        // Past the start pictures and two key frames of the device's own.
        QTRY_VERIFY_WITH_TIMEOUT(features.Statistics()->Text().contains("Key-frame interval: 25 frames"), 15000);
        const QString text = features.Statistics()->Text();
        QVERIFY2(text.contains("Picture: 1280x720 H.264") && text.contains("Sound: AAC, 48000 Hz, stereo") &&
                     text.contains("Reconnections: 0") && !text.contains("UDP losses"),
                 qPrintable(text));
        QRegularExpression fps("Frames per second: (\\d+\\.\\d)");
        const auto match = fps.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // Frames per second is read with one decimal and must lie strictly between 15 and 35.
        QVERIFY2(match.captured(1).toDouble() > 15 && match.captured(1).toDouble() < 35, qPrintable(text));
        QVERIFY(!features.Sound().Playing());  // sound is off unless asked for
        dialog.OnBnClickedClose();
    }
};

int main(int argc, char** argv)
{
    // 77 is the exit status that automake-style test drivers count as a skipped test.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no DISPLAY");
        return 77;
    }
    // The QApplication must exist before any widget, so it is created before the test object runs
    // its slots.
    QApplication app(argc, argv);
    SettingsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_window_test.moc"
