"""Starts Orca with its debug file written line by line. Orca writes the file
through a buffer, so what it said in one step would reach the file only once
later steps filled the buffer; a walk that reads the file after each step
needs every line as it is said.
  orca_unbuffered.py DEBUG_FILE [orca's options]"""

import builtins
import io
import os
import runpy
import subprocess
import sys

debug_file = sys.argv[1]
plain_open = builtins.open


def line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)


builtins.open = line_buffered_open

# Orca refuses to start while any other Orca of the same user runs on the
# machine (it asks pgrep), so two walks at once, or a walk beside a person's
# own screen reader, would fail. Only an Orca on this walk's private display
# counts.
plain_popen = subprocess.Popen


def on_this_display(pid):
    try:
        with plain_open(f"/proc/{pid}/environ", "rb") as environ:
            pairs = [entry.split(b"=", 1) for entry in environ.read().split(b"\0") if b"=" in entry]
    except OSError:
        return False
    return dict(pairs).get(b"DISPLAY") == os.environb.get(b"DISPLAY")


class Found:
    def __init__(self, data):
        self.stdout = io.BytesIO(data)


def popen_for_this_display(args, *rest, **options):
    if isinstance(args, str) and args.startswith("pgrep -u ") and args.endswith(" -x orca"):
        listed = plain_popen(args, shell=True, stdout=subprocess.PIPE).communicate()[0]
        return Found(b" ".join(pid for pid in listed.split() if on_this_display(int(pid))))
    return plain_popen(args, *rest, **options)


subprocess.Popen = popen_for_this_display
# Never --replace: it kills every other Orca of this user on the machine, a
# person's own screen reader or another walk's among them.
sys.argv = ["/usr/bin/orca", f"--debug-file={debug_file}", *sys.argv[2:]]
runpy.run_path("/usr/bin/orca", run_name="__main__")
