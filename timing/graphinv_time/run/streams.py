"""graphinv-time's standard streams, used through their descriptors alone:
every write is checked to its last byte and every read to the end of the
input, so that a failure shows where it happens, with the system's reason.
Python's sys.stdout and sys.stderr are never used: with descriptor 2 closed
at start, Python would print standard error's lines to standard output."""

import errno
import os
import select
import stat

from . import signals

# Set by the graphinv-time script when standard input is a directory, which
# Python refuses to start with: the script then closes it for Python.
STDIN_DIRECTORY_VARIABLE = "GRAPHINV_TIME_STDIN_IS_DIRECTORY"
_stdin_is_directory = False
# How often a write waiting for its reader looks for a stopping signal, and
# how long, after one, a reader that takes nothing is waited for.
SIGNAL_CHECK_SECONDS = 0.25
GRACE_SECONDS = 2.0
# The most a graph or a report may hold: far above any graph GiNaC can
# invert in a day or any report of a sweep of 10^7 runs, and refused before
# memory runs out on /dev/zero or a sparse file.
MAX_INPUT_BYTES = 1 << 30
# Names that stand for descriptor 0, whichever way they are written.
_STANDARD_INPUT_LINKS = ("/proc/self/fd/0", f"/proc/{os.getpid()}/fd/0")


def claim_standard_descriptors():
    """Puts a placeholder on each of descriptors 0, 1 and 2 that is closed,
    so that no file opened later takes its number (the report would go into
    it); the placeholder fails every read or write with EBADF, as the closed
    descriptor did."""
    global _stdin_is_directory
    _stdin_is_directory = os.environ.pop(STDIN_DIRECTORY_VARIABLE, None) == "1"
    for fd, placeholder_mode in ((0, os.O_WRONLY), (1, os.O_RDONLY), (2, os.O_RDONLY)):
        try:
            os.fstat(fd)
        except OSError:
            # The lowest free number is taken, so this is `fd` itself.
            os.open(os.devnull, placeholder_mode)


def write_all(fd, data):
    """Writes every byte of `data` to `fd`, waiting while a pipe or a
    non-blocking descriptor is full; raises OSError at the first write that
    fails, and once a stopping signal has come, when the reader takes
    nothing for GRACE_SECONDS."""
    view = memoryview(data)
    whole = is_regular_file(fd)
    while view:
        if not whole:
            wait_writable(fd)
        try:
            # After POLLOUT a pipe takes PIPE_BUF bytes without blocking.
            written = os.write(fd, view if whole else view[:select.PIPE_BUF])
        except BlockingIOError:
            continue
        if written == 0:
            raise OSError(errno.EIO, "a write failed without a reason")
        view = view[written:]


def file_size(fd):
    """The size of the file on disk at `fd`, 0 for anything else (a pipe,
    a device), whose size only reading tells."""
    try:
        status = os.fstat(fd)
    except OSError:
        return 0
    return status.st_size if stat.S_ISREG(status.st_mode) else 0


def is_regular_file(fd):
    """Whether `fd` is a file on disk, which never makes a write wait."""
    try:
        return stat.S_ISREG(os.fstat(fd).st_mode)
    except OSError:
        return False


def wait_writable(fd):
    """Waits until `fd` takes a write (or has failed: the write then tells
    how), in steps, so that a stopping signal, in any thread, is seen: from
    then on a reader that takes nothing for GRACE_SECONDS ends the wait
    with OSError."""
    poller = select.poll()
    poller.register(fd, select.POLLOUT)
    waited_after_signal = 0.0
    while not poller.poll(SIGNAL_CHECK_SECONDS * 1000):
        if signals.received() is not None:
            waited_after_signal += SIGNAL_CHECK_SECONDS
            if waited_after_signal >= GRACE_SECONDS:
                raise OSError(errno.ETIMEDOUT, f"the reader took nothing for {GRACE_SECONDS:g} s "
                                               f"after {signals.name(signals.received())}")


def read_all(fd, limit=MAX_INPUT_BYTES):
    """Every byte from `fd` to its end, waiting while a non-blocking
    descriptor is empty; raises OSError at the first read that fails, even
    after a part was read (a read cut short gives no graph), or once more
    than `limit` bytes have come (EFBIG)."""
    if fd == 0 and _stdin_is_directory:
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
    parts, size = [], 0
    while True:
        try:
            with signals.interruptible():
                part = os.read(fd, 1 << 16)
        except BlockingIOError:
            wait_for(fd, select.POLLIN)
            continue
        if not part:
            return b"".join(parts)
        size += len(part)
        if size > limit:
            raise OSError(errno.EFBIG, f"larger than {limit >> 20} MiB, the most read")
        parts.append(part)


def names_standard_input(path):
    """Whether `path` is "-" or a name for descriptor 0 (/dev/stdin,
    /dev/fd/0, /proc/self/fd/0), which is then read as standard input:
    opened anew it would be the placeholder of a closed one."""
    if path == "-":
        return True
    path = os.path.abspath(path)
    for _ in range(40):  # the kernel's own bound on links in a name
        path = os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))
        if path in _STANDARD_INPUT_LINKS:
            return True
        try:
            path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
        except OSError:  # not a link, or not there
            return False
    return False


def read_file(path, limit=MAX_INPUT_BYTES):
    """The bytes of the file at `path` (standard input for a name of it) to
    its end; OSError for one that cannot be opened or read, or is larger
    than `limit` bytes."""
    if names_standard_input(path):
        return read_all(0, limit)
    with signals.interruptible():  # opening a FIFO waits for its writer
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        if file_size(fd) > limit:
            raise OSError(errno.EFBIG, f"larger than {limit >> 20} MiB, the most read")
        return read_all(fd, limit)
    finally:
        os.close(fd)


def wait_for(fd, event):
    """Waits until `fd` is ready for `event` (or has failed: the next read
    or write then tells how)."""
    poller = select.poll()
    poller.register(fd, event)
    with signals.interruptible():
        poller.poll()


def text_bytes(text):
    """`text` as the bytes it came from: names from the command line that
    are not UTF-8 go out as they came in."""
    return text.encode("utf-8", "surrogateescape")
