// FFmpeg's own log, routed through zevrin-cli's reporting: its warnings and
// errors become "zevrin-cli: ffmpeg (COMPONENT): MESSAGE" lines on standard
// error, each line once, and its notes ("Qavg: ...", stream summaries) are
// left out.
#pragma once

namespace zevrin::cli {

// Installs the route for the whole process; call once, before any FFmpeg use.
void RouteLibraryLog();

}  // namespace zevrin::cli
