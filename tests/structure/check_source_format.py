#!/usr/bin/env python3
"""Fails when a C++ file of the project differs from what clang-format makes of it with the root's
.clang-format, and names each such file with the first lines that differ."""
import pathlib
import subprocess
import sys

FOLDERS = ("src", "tests", "bench", "tools", "transceiver-lib")


def main(argv):
    if len(argv) != 3:
        sys.exit(f"usage: {argv[0]} CLANG_FORMAT PROJECT_DIR")
    clang_format, root = argv[1], pathlib.Path(argv[2]).resolve()
    files = sorted(p for folder in FOLDERS for p in (root / folder).rglob("*")
                   if p.suffix in (".h", ".cpp", ".c") and p.is_file())
    if not files:
        sys.exit(f"no C++ files under {root}")
    differing = []
    for path in files:
        wanted = subprocess.run([clang_format, f"--style=file:{root / '.clang-format'}", str(path)],
                                capture_output=True, text=True, check=True).stdout
        if wanted != path.read_text(encoding="utf-8"):
            differing.append(path.relative_to(root).as_posix())
    if differing:
        print(f"{len(differing)} file(s) differ from .clang-format (run clang-format -i on them):")
        print("\n".join("  " + f for f in differing))
        return 1
    print(f"{len(files)} files follow .clang-format")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
