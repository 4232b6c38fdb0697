// A small red "REC 0:07" mark at the lower right of the dialog, over its free
// area below the option group, while a recording runs. It is a window of its
// own, not part of the dialog (whose title, texts and controls stay as they
// are): it follows the dialog when it moves or changes size, hides with it,
// takes no focus and lets clicks through to the dialog beneath.
#pragma once

#include <QLabel>
#include <QPointer>

struct RecordingProgress;

class RecordingIndicator : public QLabel {
    Q_OBJECT
public:
    explicit RecordingIndicator(QWidget* dialog);
    ~RecordingIndicator() override;

    void ShowProgress(const RecordingProgress& progress);
    void Clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow();

    QPointer<QWidget> m_dialog;
    bool m_recording = false;
};
