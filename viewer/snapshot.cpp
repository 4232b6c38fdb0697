/*
 * Runs the snapshot steps in order and stops at the first that fails, leaving a sentence for the
 * user in error. The steps are: a frame present, a decoded picture, a folder made, a free name,
 * and the PNG written.
 */
#include "snapshot.h"

#include "latest_picture.h"
#include "output_folder.h"

#include <QDir>
#include <QImage>

SnapshotResult SaveSnapshot(const VideoRun& run, const QString& folder, const QString& baseName)
{
    SnapshotResult result;
    if (run.frames.empty()) {
        result.error = QStringLiteral("No picture yet: the stream has not sent a key frame.");
        return result;
    }
    const QImage picture = DecodeLatestPicture(run);
    if (picture.isNull()) {
        result.error = QStringLiteral("The picture could not be decoded.");
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(folder));
        return result;
    }
    result.path = FreePath(folder, baseName, QStringLiteral(".png"));
    if (!picture.save(result.path, "PNG")) {
        result.error = QStringLiteral("%1 cannot be written.").arg(QDir::toNativeSeparators(result.path));
        // A failed write leaves path empty, so path is set only when saved is true.
        result.path.clear();
        return result;
    }
    result.saved = true;
    return result;
}
