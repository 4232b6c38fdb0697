// A small window with what the stream delivers, updated once a second from
// StreamStatistics. Rows that cannot be measured (no stream yet, no sound,
// losses over TCP) are left out rather than shown as guesses.
#pragma once

#include "stream_statistics.h"

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QTimer;

using StatisticsRow = std::pair<QString, QString>;

// The rows for the latest sample, with rates over the time since `before`.
std::vector<StatisticsRow> StatisticsRows(const StreamStatistics::Sample& now, const StreamStatistics::Sample& before);

class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsWindow(const StreamStatistics& statistics, QWidget* parent = nullptr);

    // The text shown, one "name: value" line per row (for tests).
    QString Text() const;

signals:
    // The user closed the window (not the program).
    void closedByUser();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Update();
    void Render(const StreamStatistics::Sample& now, const StreamStatistics::Sample& before);

    const StreamStatistics& m_statistics;
    StreamStatistics::Sample m_before;
    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
};
