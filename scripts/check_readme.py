#!/usr/bin/python3
"""Runs the README's main command and compares what it prints with the README.

The README shows the command as a fenced block of one line that starts with
"scripts/setup && cmake --preset release", immediately followed by a fenced block of
its output whose last line is "...". The command runs as written, in the repository's
root; what the build steps print comes first, and the example host's output must hold
the lines before "..." as they stand, one after the other. Run from anywhere.
"""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
COMMAND_START = "scripts/setup && cmake --preset release"

# A one-line fence, then straight after it a fence of any number of lines.
PAIR = re.compile(r"^```\n(?P<command>[^\n]*)\n```\n```\n(?P<output>.*?)\n```$", re.M | re.S)


def expected_pair(readme: str):
    for match in PAIR.finditer(readme):
        if match.group("command").startswith(COMMAND_START):
            return match.group("command"), match.group("output").split("\n")
    return None, None


def main() -> int:
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    command, output = expected_pair(readme)
    if command is None:
        print(f"check_readme: README.md shows no one-line block starting with '{COMMAND_START}' "
              "followed by a block of its output", file=sys.stderr)
        return 1
    if not output or output[-1] != "...":
        print("check_readme: the README's output block does not end with a line '...'", file=sys.stderr)
        return 1
    expected = output[:-1]
    print(f"check_readme: {command}", flush=True)
    run = subprocess.run(["bash", "-c", command], cwd=ROOT, stdout=subprocess.PIPE, text=True)
    if run.returncode != 0:
        print(f"check_readme: the command failed with exit status {run.returncode}", file=sys.stderr)
        return 1
    actual = run.stdout.split("\n")
    n = len(expected)
    if any(actual[i : i + n] == expected for i in range(len(actual) - n + 1)):
        print(f"check_readme: the output holds the README's {n} lines")
        return 0
    # Where the host's output starts, or else its last lines, beside the README's.
    start = actual.index(expected[0]) if expected[0] in actual else max(len(actual) - n - 1, 0)
    print("check_readme: the output differs from the README's", file=sys.stderr)
    for i, line in enumerate(expected):
        got = actual[start + i] if start + i < len(actual) else "(nothing)"
        mark = " " if got == line else "!"
        print(f"{mark} README: {line}\n{mark} output: {got}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
