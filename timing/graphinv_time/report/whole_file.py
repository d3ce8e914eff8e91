"""Files graphinv-time writes by name (history's page, plot's picture):
written whole or not at all, through a temporary file beside the target
renamed over it once every byte is on disk, and never one of the files the
command read, nor a device or stream that a rename cannot replace."""

import os
import stat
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
    never part of one. The file keeps the permissions of the one it
    replaces, or a new one takes open()'s under the umask. OSError where
    that fails, the temporary file removed."""
    target = os.fsencode(os.path.realpath(path))
    directory, name = os.path.split(target)
    fd, scratch = tempfile.mkstemp(dir=directory, prefix=scratch_prefix(directory, name),
                                   suffix=_SCRATCH_SUFFIX)
    try:
        with os.fdopen(fd, "wb") as handle:
            handle.write(data)
            handle.flush()
            os.fsync(handle.fileno())
            if os.fstat(handle.fileno()).st_size != len(data):
                raise OSError(f"wrote {os.fstat(handle.fileno()).st_size} of {len(data)} bytes")
        os.chmod(scratch, mode_for(target))
        os.replace(scratch, target)
    except BaseException:
        os.unlink(scratch)
        raise


# mkstemp's random part, and the temporary file's suffix.
_RANDOM_LENGTH = 8
_SCRATCH_SUFFIX = b".tmp"


def scratch_prefix(directory, name):
    """The temporary file's prefix beside `name` (bytes) in `directory`: a
    dot, as much of the name as lets the whole temporary name fit the file
    system's longest name, and a dot."""
    try:
        longest = os.pathconf(directory or b".", "PC_NAME_MAX")
    except (OSError, ValueError):
        longest = 255
    room = longest - 2 - _RANDOM_LENGTH - len(_SCRATCH_SUFFIX)
    return b"." + name[:max(room, 0)] + b"."


def mode_for(target):
    """The permissions the file `target` is written with: those of the file
    it replaces, else what open() gives a new file under the umask."""
    try:
        return stat.S_IMODE(os.stat(target).st_mode) & 0o777
    except FileNotFoundError:
        umask = os.umask(0)
        os.umask(umask)
        return 0o666 & ~umask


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
