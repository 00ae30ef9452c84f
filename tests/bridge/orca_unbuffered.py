"""Starts Orca with its debug file written line by line. Orca writes the file
through a buffer, so what it said in one step would reach the file only once
later steps filled the buffer; a walk that reads the file after each step
needs every line as it is said.
  orca_unbuffered.py DEBUG_FILE [orca's options]"""

import builtins
import os
import runpy
import sys

debug_file = sys.argv[1]
plain_open = builtins.open


def line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)


def display_of(pid):
    try:
        with plain_open(f"/proc/{pid}/environ", "rb") as environ:
            for entry in environ.read().split(b"\0"):
                if entry.startswith(b"DISPLAY="):
                    return entry[len(b"DISPLAY="):].decode(errors="replace")
    except OSError:
        pass
    return None


builtins.open = line_buffered_open
# Never --replace: it kills every other Orca of this user on the machine, a
# person's own screen reader or another walk's among them. Orca also refuses
# to start while any other Orca of this user runs, on whatever display; this
# walk's Orca speaks only on the walk's private display, so only an Orca on
# that display stands in its way.
sys.argv = ["/usr/bin/orca", f"--debug-file={debug_file}", *sys.argv[2:]]
script = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")
script_globals = script["main"].__globals__
every_other_orca = script_globals["otherOrcas"]
own_display = os.environ.get("DISPLAY")
script_globals["otherOrcas"] = lambda: [
    pid for pid in every_other_orca() if display_of(pid) == own_display]
sys.exit(script["main"]())
