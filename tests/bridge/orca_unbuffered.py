"""Starts Orca with its debug file written line by line. Orca writes the file
through a buffer, so what it said in one step would reach the file only once
later steps filled the buffer; a walk that reads the file after each step
needs every line as it is said.
  orca_unbuffered.py DEBUG_FILE [orca's options]"""

import builtins
import runpy
import sys

debug_file = sys.argv[1]
plain_open = builtins.open


def line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)


builtins.open = line_buffered_open
# Never --replace: it kills every other Orca of this user on the machine, a
# person's own screen reader or another walk's among them.
sys.argv = ["/usr/bin/orca", f"--debug-file={debug_file}", *sys.argv[2:]]
runpy.run_path("/usr/bin/orca", run_name="__main__")
