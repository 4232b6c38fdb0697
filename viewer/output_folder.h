// Where the viewer puts what it saves and what it calls it: the folder given
// on the command line, or else the user's standard folder of that kind (XDG
// user directories: Pictures for snapshots, Videos for recordings), and a
// name made of the device and the time.
#pragma once

#include "device_address.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QString>

QString OutputFolder(QStandardPaths::StandardLocation kind, const QString& given);

// A path in folder for base + suffix that names no existing file yet
// ("base.png", then "base-2.png", ...).
QString FreePath(const QString& folder, const QString& base, const QString& suffix);

// "zevrin-HOST-PORT-YYYYMMDD-HHMMSS", without the suffix.
QString OutputBaseName(const DeviceAddress& device, const QDateTime& at);
