#!/usr/bin/python3
"""Runs the README's main command as the README writes it and compares its output.

usage: check_readme.py [ROOT]

The main command is the README's one-line code block that starts with "scripts/setup &&";
the code block right after it is what the command prints at its end. The command runs in
a shell at the root, and the printed lines up to the block's "..." must appear, in order
and whole, among the last lines of its standard output (the build's progress comes
first). Exits 1 with the difference when they do not, or when the command fails.
"""

import os
import re
import subprocess
import sys

FENCE = re.compile(r'^```[a-z]*\s*$')


def code_blocks(text):
    """The README's fenced code blocks, each as its list of lines."""
    blocks, current = [], None
    for line in text.splitlines():
        if FENCE.match(line):
            if current is None:
                current = []
            else:
                blocks.append(current)
                current = None
        elif current is not None:
            current.append(line)
    return blocks


def main_command(readme):
    """The main command and the lines it must print."""
    blocks = code_blocks(readme)
    for i, block in enumerate(blocks):
        if len(block) == 1 and block[0].startswith('scripts/setup &&') and i + 1 < len(blocks):
            expected = []
            for line in blocks[i + 1]:
                if line.strip() == '...':
                    break
                expected.append(line)
            if expected:
                return block[0], expected
    return None, None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    with open(os.path.join(root, 'README.md'), encoding='utf-8') as f:
        command, expected = main_command(f.read())
    if command is None:
        print('check_readme: the README has no main command ("scripts/setup && ..." and its output)')
        return 1
    print(f'check_readme: {command}', flush=True)
    # The output is shown as it comes (a build takes minutes) and kept for the comparison.
    run = subprocess.Popen(['bash', '-c', command], cwd=root, stdout=subprocess.PIPE, text=True)
    lines = []
    for line in run.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        lines.append(line.rstrip('\n'))
    if run.wait() != 0:
        print(f'check_readme: the main command failed with exit status {run.returncode}')
        return 1
    # The example's output follows the build's: its first line is the last line that
    # matches the README's first line.
    starts = [i for i, line in enumerate(lines) if line == expected[0]]
    got = lines[starts[-1]:starts[-1] + len(expected)] if starts else []
    if got != expected:
        print('check_readme: the main command printed')
        print('\n'.join(got if got else lines[-len(expected) - 5:]))
        print('check_readme: where the README shows')
        print('\n'.join(expected))
        return 1
    print(f'check_readme: the main command printed the README\'s {len(expected)} lines')
    return 0


if __name__ == '__main__':
    sys.exit(main())
