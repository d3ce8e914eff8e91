"""Commands run for a build, their output appended to the build's log, and
the one failure that stops a build: which step, and why in one line."""

import os
import re
import subprocess


class StepFailed(Exception):
    """A build's step that failed: `step` names it, the message says why."""

    def __init__(self, step, why):
        super().__init__(why)
        self.step = step


# Said with each step's build log and name as the step starts, where set
# (make_builds sets it at a terminal).
progress = None
# A compiler's diagnostic: FILE:LINE[:COLUMN]: [fatal ]error: ...
COMPILER_ERROR = re.compile(r"^\S[^:]*:\d+(:\d+)?: (fatal )?error: ")


def last_line(text):
    """The line of `text` that says why: apt's first "E:" (the later ones
    sum it up), else the compiler's first error with its file and line (the
    later ones often follow from it), else the last that tells an error
    (configure's, make's), else the last that holds more than blanks; ""
    for none."""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    apt = [line for line in lines if line.startswith("E: ")]
    compiler = [line for line in lines if COMPILER_ERROR.match(line)]
    errors = [line for line in lines if re.match(r".*\berror\b", line, re.IGNORECASE)]
    return (apt or compiler or [(errors or lines or [""])[-1]])[0]


def run_logged(step, command, log, cwd=None, environment=None):
    """Runs `command` (a list, never through a shell), its output appended
    to the file `log`; StepFailed with its last line where it fails."""
    if progress is not None:
        progress(log, step)
    with open(log, "a", encoding="utf-8", errors="replace") as handle:
        handle.write(f"\n### {step}: {' '.join(command)}\n")
        handle.flush()
        try:
            completed = subprocess.run(command, cwd=cwd, env=environment, text=True,
                                       errors="replace", stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except OSError as error:
            raise StepFailed(step, f"cannot run {command[0]}: {error.strerror}")
        handle.write(completed.stdout)
    if completed.returncode != 0:
        raise StepFailed(step, last_line(completed.stdout) or
                         f"{os.path.basename(command[0])} ended with status "
                         f"{completed.returncode}")
    return completed.stdout
