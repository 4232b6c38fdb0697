#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets in this folder's corpus/:
framing, control_reply, stream_info and device_request. Each seed is a small
well-formed (or typically malformed) input of its target's format, so the
fuzzer starts from the shapes real devices and clients send.

    python3 tests/fuzz/make_seeds.py

The seeds are committed; run this again only to change them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0x20160520
START, END = 0x1, 0x2
KEY, OTHER, AUDIO, INFO = 1, 2, 3, 10


def packet(kind, payload, timestamp=0, sequence=0, flags=START | END):
    header = struct.pack("<IB3xIIQ", MAGIC, (kind << 4) | flags, len(payload), sequence, timestamp)
    return header + payload


def description(width=352, height=288, codec=0, rate=48000, audio_codec=2, bits=16, stereo=1, video=1):
    audio = audio_codec | (bits << 4) | (stereo << 10)
    return struct.pack("<IHHIHHI", video, width, height, codec, rate, 0, audio)


def nal(kind, size):
    """An Annex B unit of the given H.264 type, its payload a counting pattern."""
    return b"\x00\x00\x00\x01" + bytes([kind]) + bytes((i * 7) & 0xFF for i in range(size))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def framing_seeds():
    # Byte 0: bit 0 UDP; bit 1 no onFrame; bit 2 no onStreamInfo; bit 3 past
    # the start window (bit 4: key frame seen). Byte 1: buffer size 64 + 64 x b.
    # Byte 2: receive size 1 + 16 x b.
    tcp = packet(INFO, description())
    tcp += packet(KEY, nal(0x67, 12) + nal(0x68, 4) + nal(0x65, 300), timestamp=1_000_000)
    tcp += packet(AUDIO, bytes(range(64)), timestamp=1_000_020)
    tcp += packet(OTHER, nal(0x41, 120), timestamp=1_004_000)
    write("framing", "tcp_stream", bytes([0, 255, 255]) + tcp)
    write("framing", "tcp_small_receives", bytes([0, 63, 2]) + tcp)
    write("framing", "tcp_past_window", bytes([8 | 16, 255, 255]) + tcp)
    noisy = b"".join(bytes([0x11] * (i % 31 + 1)) + packet(OTHER, nal(0x41, 40), timestamp=2_000_000 + i * 40)
                     for i in range(6))
    write("framing", "tcp_garbage_between", bytes([8, 255, 7]) + noisy)
    write("framing", "tcp_cut_packet", bytes([8 | 16, 3, 255]) + packet(KEY, nal(0x65, 600))[:200])
    write("framing", "tcp_huge_length", bytes([8, 255, 255]) + struct.pack("<IB3xIIQ", MAGIC, KEY << 4, 0xFFFFFFF0, 0, 0))

    def udp(frames, loss=()):
        out, sequence = b"", 1
        for kind, payload, timestamp in frames:
            pieces = [payload[i:i + 200] for i in range(0, len(payload), 200)] or [b""]
            for i, piece in enumerate(pieces):
                flags = (START if i == 0 else 0) | (END if i == len(pieces) - 1 else 0)
                if sequence not in loss:
                    out += packet(kind, piece, timestamp, sequence, flags)
                sequence += 1
        return out

    frames = [(INFO, description(1280, 720), 0), (KEY, nal(0x65, 700), 3000), (AUDIO, bytes(80), 3010),
              (OTHER, nal(0x41, 250), 3040)]
    write("framing", "udp_frames", bytes([1, 255, 255]) + udp(frames))
    write("framing", "udp_lost_packets", bytes([1, 40, 12]) + udp(frames, loss={3, 6}))
    write("framing", "udp_small_buffer", bytes([1, 2, 255]) + udp(frames))


def control_reply_seeds():
    # Byte 0: the reading code (0 VIDEOSRC, 1 VIDEOENC, 2 SYSINFO, 3 AUDIOSRC,
    # 4 AUDIOENC), bit 7 a small buffer; byte 1: chunk size 1 + 8 x b.
    def ok(body):
        return b"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:%d\r\n\r\n" % len(body) + body

    write("control_reply", "video_source", bytes([0, 255]) + ok(b"WIDTH=1920\r\nHEIGHT=1080\r\nFREQ=60\r\nSCAN=0\r\n"))
    write("control_reply", "video_encoder", bytes([1, 255]) + ok(
        b"CODEC=0\r\nWIDTH=1920\r\nHEIGHT=1080\r\nBITRATE=4096\r\nKEYGOP=50\r\nFRAMERATE=25\r\nRC=0\r\n"
        b"QUALITY=4\r\nPROFILE=1\r\n"))
    write("control_reply", "system_info", bytes([2, 255]) + ok(
        b"SOFTVER=1.0.0\r\nHARDVER=zevrin-virtual-1\r\nSERIAL=ZVD-15380\r\nMODEL=zevrin-device\r\n"))
    write("control_reply", "audio_source", bytes([3, 255]) + ok(b"SAMPLES=48000\r\nCHANNEL=2\r\n"))
    write("control_reply", "audio_encoder", bytes([4, 255]) + ok(
        b"ENABLE=1\r\nCODEC=2\r\nSAMPLES=48000\r\nBITRATE=128\r\nBITWIDTH=16\r\nCHANNEL=2\r\n"))
    write("control_reply", "in_small_chunks", bytes([1, 0]) + ok(b"CODEC=1\r\nWIDTH= -2147483649\r\nHEIGHT=+12ab\r\n"))
    write("control_reply", "long_text_values", bytes([2, 3]) + ok(
        b"SOFTVER=" + b"v" * 60 + b"\r\nHARDVER=\r\nSERIAL=0042\r\nMODEL=ZV-100"))
    write("control_reply", "refusal", bytes([0, 255]) + b"HDMI/1.0 403 Forbidden\r\nCONTENT-LENGTH:0\r\n\r\n")
    write("control_reply", "no_length", bytes([3, 255]) + b"hdmi/1.0 200 ok\r\n\r\nSAMPLES=8000\r\n")
    write("control_reply", "negative_length", bytes([4, 1]) + b"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:-5\r\n\r\nENABLE=0")
    write("control_reply", "small_buffer", bytes([0x80 | 1, 4]) + ok(b"CODEC=0\r\nWIDTH=640\r\n"))


def stream_info_seeds():
    write("stream_info", "h264_1080p_aac", description(1920, 1080, 0, 48000, 2, 16, 1))
    write("stream_info", "hevc_720p_alaw", description(1280, 720, 1, 8000, 1, 8, 0))
    write("stream_info", "start_picture_size", description(720, 576))
    write("stream_info", "no_start_picture", description(640, 360))
    write("stream_info", "short", description()[:7])
    write("stream_info", "long", description() + bytes(range(40)))
    write("stream_info", "all_ones", b"\xff" * 20)


def device_request_seeds():
    def request(command, body=b"", extra=b""):
        return (command + b" HDMI/1.0\r\nAUTHORIZATION: BASIC \r\n" + extra +
                b"CONTENT-LENGTH:%d\r\n\r\n" % len(body) + body)

    for command in [b"GET_VIDEOSRC", b"GET_VIDEOENC", b"GET_SYSINFO", b"GET_AUDIOSRC", b"GET_AUDIOENC",
                    b"SYSTEM_RESET"]:
        write("device_request", command.decode().lower(), request(command))
    write("device_request", "set_videoenc", request(
        b"SET_VIDEOENC", b"CODEC=0\r\nWIDTH=1280\r\nHEIGHT=720\r\nBITRATE=2048\r\nKEYGOP=25\r\nFRAMERATE=30\r\n"
        b"RC=0\r\nQUALITY=4\r\nPROFILE=1\r\n"))
    write("device_request", "set_audioenc", request(
        b"SET_AUDIOENC", b"ENABLE=1\r\nCODEC=2\r\nSAMPLES=44100\r\nBITRATE=128\r\nBITWIDTH=16\r\nCHANNEL=1\r\n"))
    write("device_request", "actuator_move", request(b"ACTUATOR_MOVE", b"ID=1\r\nORIENT=2\r\nANGLE=-30\r\n"))
    write("device_request", "play_tcp", request(b"PLAY", extra=b"STREAM:0\r\nTRANSPORT:0\r\n"))
    write("device_request", "play_udp", request(b"PLAY", extra=b"STREAM:0\r\nTRANSPORT:1\r\nRPORT:30000\r\n"))
    write("device_request", "upgrade", request(b"UPGRADE", b"\x7fELF" + bytes(60)))
    write("device_request", "set_out_of_range", request(b"SET_VIDEOENC", b"WIDTH=99999\nHEIGHT=abc\n"))
    write("device_request", "unknown_command", request(b"REBOOT_NOW", b"X=1\r\n"))
    write("device_request", "bad_header_line", b"GET_SYSINFO HDMI/1.0\r\nNO COLON HERE\r\n\r\n")
    write("device_request", "lower_case_keys", b"SET_AUDIOENC HDMI/1.0\r\ncontent-length : 9\r\n\r\nCHANNEL=3")


if __name__ == "__main__":
    framing_seeds()
    control_reply_seeds()
    stream_info_seeds()
    device_request_seeds()
