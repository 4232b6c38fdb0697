/*
 * Zevrin's release number, shared by libzevrin-netsdk and libzevrin-playsdk.
 * The build takes its project version from these three lines, so the
 * headers, the libraries' file names and the packages always agree.
 */
#ifndef ZEVRIN_VERSION_H
#define ZEVRIN_VERSION_H

#define ZEVRIN_VERSION_MAJOR 1 /**< changes when the exported functions or records change */
#define ZEVRIN_VERSION_MINOR 0 /**< changes when something is added */
#define ZEVRIN_VERSION_PATCH 0 /**< changes with fixes only */

/** One comparable number: ZEVRIN_VERSION >= ZEVRIN_MAKE_VERSION(1, 1, 0). */
#define ZEVRIN_MAKE_VERSION(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
#define ZEVRIN_VERSION ZEVRIN_MAKE_VERSION(ZEVRIN_VERSION_MAJOR, ZEVRIN_VERSION_MINOR, ZEVRIN_VERSION_PATCH)

#endif /* ZEVRIN_VERSION_H */
