"""Shared pieces of the end-to-end scripts: failing with a message, waiting for a condition, and child
processes that never outlive the script."""
import atexit
import subprocess
import sys
import time

children = []


@atexit.register
def _kill_children():
    for child in children:
        if child.poll() is None:
            child.kill()


def spawn(arguments, **kwargs):
    child = subprocess.Popen(arguments, **kwargs)
    children.append(child)
    return child


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    check(False, f"timed out waiting for {what}")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def stop(process, sig, what, seconds=10):
    process.send_signal(sig)
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        check(False, f"{what} did not stop within {seconds} s")
