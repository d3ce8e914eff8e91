"""Files graphinv-time writes by name (history's page, plot's picture):
written whole or not at all, through a temporary file beside the target
renamed over it once every byte is on disk, and never one of the files the
command read, nor a device or stream that a rename cannot replace."""

import os
import tempfile

# Names of the process's own streams, which may resolve to a regular file
# a rename would replace behind the stream's back.
_STREAMS = ("/dev/stdin", "/dev/stdout", "/dev/stderr")
_STREAM_DIRECTORIES = ("/dev/fd/", "/proc/")


def same_file(path, other):
    """Whether two names are one file: the same path once resolved, or the
    same inode where both exist (a hard link)."""
    if os.path.realpath(path) == os.path.realpath(other):
        return True
    try:
        return os.path.samefile(path, other)
    except OSError:
        return False


def unwritable(path, read):
    """Why `path` cannot take a whole file, or None: it is one of the files
    `read`, a stream of the process, or there and no regular file (a
    directory, a device such as /dev/full, a pipe)."""
    for source in read:
        if same_file(source, path):
            return f"{path} is one of the reports read; not written over"
    absolute = os.path.abspath(path)
    if absolute in _STREAMS or absolute.startswith(_STREAM_DIRECTORIES) or \
            os.path.exists(path) and not os.path.isfile(path):
        return f"cannot write {path}: not a regular file (a directory, device or stream)"
    return None


def write_whole(path, data):
    """Writes the bytes `data` to `path` (its resolved name, so a symbolic
    link stays one) through a temporary file beside it, renamed over it once
    complete and checked whole: a reader sees the old file or the new,
    never part of one. OSError where that fails, the temporary file
    removed."""
    target = os.path.realpath(path)
    directory, name = os.path.split(target)
    fd, scratch = tempfile.mkstemp(dir=directory, prefix=f".{name}.", suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as handle:
            handle.write(data)
            handle.flush()
            os.fsync(handle.fileno())
            if os.fstat(handle.fileno()).st_size != len(data):
                raise OSError(f"wrote {os.fstat(handle.fileno()).st_size} of {len(data)} bytes")
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(scratch, 0o666 & ~umask)  # as open() would make it, not mkstemp's 0600
        os.replace(scratch, target)
    except BaseException:
        os.unlink(scratch)
        raise


def lost_name(paths):
    """The first relative name of `paths` ("-" being standard input) where
    the working directory has been removed, so that it names nothing; or
    None."""
    relative = [path for path in paths if path != "-" and not os.path.isabs(path)]
    if not relative:
        return None
    try:
        os.getcwd()
    except FileNotFoundError:
        return relative[0]
    return None
