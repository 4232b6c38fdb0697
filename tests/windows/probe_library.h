/* A small DLL built the way the product libraries are to be: plain C
 * exports marked for export, the C++ runtime linked in, a worker thread of
 * its own that calls back into the program. */
#ifndef ZEVRIN_PROBE_LIBRARY_H
#define ZEVRIN_PROBE_LIBRARY_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef ZEVRIN_PROBE_BUILDING
#define ZEVRIN_PROBE_API __declspec(dllexport)
#else
#define ZEVRIN_PROBE_API __declspec(dllimport)
#endif

typedef void (*ZevrinProbeCallback)(int value, void* userData);

ZEVRIN_PROBE_API int ZevrinProbe_Add(int a, int b);

/* Calls `callback` with 1..count from a thread of the library's own and
 * returns once that thread has ended: 0, or -1 when no thread could start. */
ZEVRIN_PROBE_API int ZevrinProbe_CallBackFromThread(int count, ZevrinProbeCallback callback, void* userData);

#ifdef __cplusplus
}
#endif

#endif
