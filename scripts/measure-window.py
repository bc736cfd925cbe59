#!/usr/bin/env python3
"""Start-up to first painted frame and idle memory of the quillmora window.

    scripts/measure-window.py PROGRAM [RUNS]

Starts a private Xvfb, then RUNS times (default 7): starts PROGRAM with a fresh data
folder, polls one pixel of the sidebar through Xlib until it shows the sidebar colour
(the first full paint has reached the X server), waits 3 s, reads the resident set
size, and stops the program by its PID. Prints each run and the medians. Every wait is
bounded; Xvfb and the program are ended by their PIDs.
"""
import ctypes
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SIDEBAR = 0x10233F
WINDOW_X, WINDOW_Y = 75, 50  # where the program places its window (no window manager here)
PROBE_X, PROBE_Y = 150, 720  # a sidebar point with nothing drawn over it
IDLE_SECONDS = 3.0


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 0.2)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


class Pixel:
    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            sys.exit("cannot open " + display)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def read(self, x, y):
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        value = self.x11.XGetPixel(image, 0, 0) & 0xFFFFFF
        self.x11.XDestroyImage(image)
        return value


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def one_run(program, display, pixel):
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, DISPLAY=display, LOCALAPPDATA=data)
        started = time.monotonic()
        child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            painted = None
            while time.monotonic() - started < 30:
                if pixel.read(WINDOW_X + PROBE_X, WINDOW_Y + PROBE_Y) == SIDEBAR:
                    painted = time.monotonic() - started
                    break
                if child.poll() is not None:
                    break
                time.sleep(0.001)
            time.sleep(IDLE_SECONDS)
            rss = resident_kib(child.pid) if child.poll() is None else None
        finally:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait(5)
        return painted, rss


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 7
    xvfb, display = start_xvfb()
    try:
        pixel = Pixel(display)
        painted_ms, rss_mib = [], []
        for run in range(runs):
            painted, rss = one_run(program, display, pixel)
            if painted is None or rss is None:
                sys.exit(f"run {run + 1}: the window was not painted")
            painted_ms.append(painted * 1000)
            rss_mib.append(rss / 1024)
            print(f"run {run + 1}: first paint {painted * 1000:.0f} ms, idle RSS {rss / 1024:.1f} MiB")
        print(f"median of {runs}: first paint {statistics.median(painted_ms):.0f} ms, "
              f"idle RSS {statistics.median(rss_mib):.1f} MiB")
    finally:
        xvfb.terminate()
        xvfb.wait(5)


if __name__ == "__main__":
    main()
