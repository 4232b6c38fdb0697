// Wire values of the live-stream packet header, shared by the receiver and
// by everything that writes streams (the virtual device, the tests, the
// benchmarks). A caller of the library only ever sees frames, so they are
// not in the public header. They keep the device protocol's own names.
#pragma once

/** Magic value that starts every stream packet (little-endian on the wire). */
#define PACKET_MAGIC 0x20160520u
/** Packet flags (UDP): first and last packet of a frame. */
#define PACKET_FLAG_START 0x1
#define PACKET_FLAG_END 0x2
/** Packet type of a stream description; never a frame (see FRAME_TYPE_*). */
#define PACKET_TYPE_INFO 10
