// SIGTERM and SIGINT as a Qt signal: a script or a terminal ends the viewer
// the way its close box does (stream stopped, logged out), not mid-stream.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void requested();

private:
    QSocketNotifier* notifier_ = nullptr;
};
