/*
 * Turns two StreamStatistics samples into name and value rows and shows them as plain text in a
 * window. The window samples once a second, only while shown. showEvent renders a first sample
 * against itself, so only rows that need no rate appear. Each timer tick then renders a new sample
 * against the previous one, which becomes the next baseline.
 */
#include "statistics_window.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

using Sample = StreamStatistics::Sample;
using Seconds = std::chrono::duration<double>;

QString VideoCodecName(int32_t codec)
{
    // Codec 1 is named HEVC and any other value H.264, the same choice DecodeLatestPicture makes.
    return codec == 1 ? QStringLiteral("HEVC") : QStringLiteral("H.264");
}

QString AudioCodecName(int32_t codec)
{
    switch (codec) {
        case 0:
            return QStringLiteral("G.711 mu-law");
        case 1:
            return QStringLiteral("G.711 A-law");
        case 2:
            return QStringLiteral("AAC");
        default:
            // Values with no name show their number.
            return QStringLiteral("codec %1").arg(codec);
    }
}

QString BitRate(double bitsPerSecond)
{
    // From 1 000 000 up, the rate shows in megabits with two decimals, else in kilobits with one:
    // 1 500 000 gives 1.50 Mbit/s, and 640 000 gives 640.0 kbit/s.
    if (bitsPerSecond >= 1e6)
        return QStringLiteral("%1 Mbit/s").arg(bitsPerSecond / 1e6, 0, 'f', 2);
    return QStringLiteral("%1 kbit/s").arg(bitsPerSecond / 1e3, 0, 'f', 1);
}

}  // namespace

std::vector<StatisticsRow> StatisticsRows(const Sample& now, const Sample& before)
{
    std::vector<StatisticsRow> rows;
    // Run 0 gives a single row, because no other counter means anything yet.
    if (now.run == 0) {
        rows.emplace_back(QStringLiteral("Stream"), QStringLiteral("not started"));
        return rows;
    }
    // Without a description, the counters below still show, so connection failures stay visible
    // while waiting.
    if (!now.description) {
        rows.emplace_back(QStringLiteral("Stream"), QStringLiteral("waiting for the device"));
    } else {
        const StreamInfo& info = *now.description;
        if (info.hasVideo == 1)
            rows.emplace_back(
                QStringLiteral("Picture"),
                QStringLiteral("%1x%2 %3").arg(info.width).arg(info.height).arg(VideoCodecName(info.videoCodec)));
        // A sample rate above zero marks a stream with sound. channelMode 0 reads as mono, and any
        // other value as stereo.
        if (info.sampleRate > 0)
            rows.emplace_back(QStringLiteral("Sound"),
                              QStringLiteral("%1, %2 Hz, %3")
                                  .arg(AudioCodecName(info.audioCodec))
                                  .arg(info.sampleRate)
                                  .arg(info.channelMode == 0 ? QStringLiteral("mono") : QStringLiteral("stereo")));
    }

    // Rates need two samples of the same run.
    const double seconds = Seconds(now.at - before.at).count();
    // A sample from another run, or one that is not older, would mix counters of different runs or
    // divide by zero. For example, 250 new video frames over 10 s show 25.0.
    const bool sameRun = before.run == now.run && before.at < now.at;
    if (sameRun && seconds > 0) {
        const double frames = static_cast<double>(now.videoFrames - before.videoFrames);
        rows.emplace_back(QStringLiteral("Frames per second"), QString::number(frames / seconds, 'f', 1));
        rows.emplace_back(QStringLiteral("Video bit rate"),
                          BitRate(8.0 * static_cast<double>(now.videoBytes - before.videoBytes) / seconds));
        // The audio rate row appears only once the run has delivered audio frames.
        if (now.audioFrames > 0)
            rows.emplace_back(QStringLiteral("Audio bit rate"),
                              BitRate(8.0 * static_cast<double>(now.audioBytes - before.audioBytes) / seconds));
    }
    if (now.keyFrameInterval > 0)
        rows.emplace_back(QStringLiteral("Key-frame interval"),
                          QStringLiteral("%1 frames (%2 s)")
                              .arg(now.keyFrameInterval)
                              .arg(Seconds(now.keyFrameSpacing).count(), 0, 'f', 2));
    // Loss events are shown only for UDP; over TCP the row is left out.
    if (now.transport == STREAM_TRANSPORT_UDP)
        rows.emplace_back(QStringLiteral("UDP losses"), QString::number(now.lossEvents));
    // The first connection is not a reconnection, so the count is connections minus one, never
    // below zero: 3 connections show 2.
    rows.emplace_back(QStringLiteral("Reconnections"), QString::number(now.connections > 0 ? now.connections - 1 : 0));
    if (now.failedConnects > 0)
        rows.emplace_back(QStringLiteral("Failed connects"), QString::number(now.failedConnects));
    // The age is measured at the sample's time, not when the text is drawn.
    if (now.lastFrameAt)
        rows.emplace_back(QStringLiteral("Since the last frame"),
                          QStringLiteral("%1 s").arg(Seconds(now.at - *now.lastFrameAt).count(), 0, 'f', 1));
    return rows;
}

StatisticsWindow::StatisticsWindow(const StreamStatistics& statistics, QWidget* parent)
    : QWidget(parent, Qt::Window), m_statistics(statistics)
{
    setWindowTitle(QStringLiteral("Zevrin statistics"));
    setObjectName(QStringLiteral("statisticsWindow"));
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &StatisticsWindow::Update);
}

QString StatisticsWindow::Text() const
{
    return m_text->text();
}

void StatisticsWindow::Update()
{
    // This sample becomes the baseline for the next tick's rates.
    const Sample now = m_statistics.Take();
    Render(now, m_before);
    m_before = now;
}

void StatisticsWindow::Render(const Sample& now, const Sample& before)
{
    QStringList lines;
    for (const auto& [name, value] : StatisticsRows(now, before))
        lines << name + QStringLiteral(": ") + value;
    m_text->setText(lines.join(QLatin1Char('\n')));
}

void StatisticsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only while the window is shown, so a hidden window takes no samples.
    m_timer->start();
    // Rates start with the next tick; what needs no rate shows at once.
    m_before = m_statistics.Take();
    // Passing the same sample twice makes sameRun false, because at is not before itself, so rate
    // rows are left out.
    Render(m_before, m_before);
}

void StatisticsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void StatisticsWindow::closeEvent(QCloseEvent* event)
{
    // The signal is emitted after the base handling and is emitted on every close event.
    QWidget::closeEvent(event);
    emit closedByUser();
}
