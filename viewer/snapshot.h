// Saves the stream's current picture as a PNG file at the stream's own size,
// named after the device and the time.
#pragma once

#include "video_since_key_frame.h"

#include <QString>

struct SnapshotResult {
    bool saved = false;
    QString path;   // the file written
    QString error;  // why nothing was written
};

// Decodes the run's latest picture and writes it into folder (made when
// missing). Runs anywhere; it touches no widget.
SnapshotResult SaveSnapshot(const VideoRun& run, const QString& folder, const QString& baseName);
