/*
 * Chooses the output folder in this order: the given folder, else Qt's writable standard location,
 * else the home folder. It then builds a numbered free path and a base name from the device and
 * the time.
 */
#include "output_folder.h"

#include <QDir>
#include <QFileInfo>

QString OutputFolder(QStandardPaths::StandardLocation kind, const QString& given)
{
    if (!given.isEmpty())
        return given;
    const QString standard = QStandardPaths::writableLocation(kind);
    return standard.isEmpty() ? QDir::homePath() : standard;
}

QString FreePath(const QString& folder, const QString& base, const QString& suffix)
{
    const QDir dir(folder);
    QString path = dir.filePath(base + suffix);
    // Counts from 2 upward ("base-2.png", "base-3.png") until no file has that name.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix));
    return path;
}

QString OutputBaseName(const DeviceAddress& device, const QDateTime& at)
{
    return QStringLiteral("zevrin-%1-%2-%3")
        .arg(QString::fromStdString(device.host))
        .arg(device.port)
        .arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}
