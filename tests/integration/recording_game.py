"""A stand-in game for launch tests: a shell script that records how it was started (working
folder, process and session id, arguments), keeps running while a hold file exists, leaves a mark
when it ends and exits with a chosen code."""

import os
import time


def script(record, hold, exit_code=0):
    return ("#!/bin/sh\n"
            "record='%s'\n"
            "{ pwd; echo $$; awk '{print $6}' /proc/$$/stat; printf '%%s\\0' \"$@\"; }"
            " > \"$record.tmp\"\n"
            "mv \"$record.tmp\" \"$record\"\n"
            "while [ -e '%s' ]; do sleep 0.05; done\n"
            "echo ended > \"$record.ended\"\n"
            "exit %d\n") % (record, hold, exit_code)


def wait_for(path, timeout=15):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def read_record(record, timeout=15):
    """{"folder", "pid", "sid", "args"} of the started game, or None when it never started."""
    if not wait_for(record, timeout):
        return None
    with open(record, "rb") as f:
        folder, pid, sid, args = f.read().split(b"\n", 3)
    return {"folder": folder.decode(), "pid": int(pid), "sid": int(sid),
            "args": [a.decode() for a in args.split(b"\0")[:-1]]}
