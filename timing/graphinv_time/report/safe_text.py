"""Names from outside (graph files, reports, output names) as they may be
shown or handed on: on a terminal, in a table or on a page with every
control and format character escaped, so that a name never moves the
cursor, rings the bell, splits a line or reorders how text reads; to
gnuplot as a string whose every byte but the plainest is an octal escape,
so that no name can end the command it is in."""

import re
import unicodedata

# Every character but printable ASCII is looked up in the Unicode database.
_NOT_PLAIN = re.compile("[^\x20-\x7e]")
# Controls (C0, DEL, C1), format characters (bidirectional overrides and
# isolates, zero-width characters, the byte order mark, tags), the line and
# paragraph separators, and surrogates: U+DC80 to U+DCFF stand for the bytes
# of a name that is not UTF-8 (Python's surrogateescape), others for nothing.
_UNSHOWABLE = ("Cc", "Cf", "Zl", "Zp", "Cs")
_NAMED = {"\n": "\\n", "\t": "\\t", "\r": "\\r"}
# A message's line is at most this long, a number in it at most this many
# digits: a 5,000-digit value or name is shown by its ends.
MAX_LINE = 1000
MAX_DIGITS = 100
_LONG_NUMBER = re.compile(f"[0-9]{{{MAX_DIGITS + 1},}}")
# The bytes gnuplot may take as they are inside a double-quoted string.
_PLAIN_BYTE = re.compile(rb"[A-Za-z0-9 ._,:/+=%#()\[\]-]")


def _escape(match):
    character = match.group()
    if unicodedata.category(character) not in _UNSHOWABLE:
        return character
    if character in _NAMED:
        return _NAMED[character]
    code = ord(character)
    if 0xDC80 <= code <= 0xDCFF:
        return f"\\x{code - 0xDC00:02x}"
    if code < 0x100:
        return f"\\x{code:02x}"
    return f"\\u{code:04x}" if code < 0x10000 else f"\\U{code:08x}"


def shown(text):
    """`text` with each control or format character, line or paragraph
    separator and each byte that is not UTF-8 written as a visible escape
    (\\n, \\t, \\r, \\xNN, \\uNNNN, \\UNNNNNNNN): one line in reading order,
    safe on a terminal. Other text, backslashes too, is left as it is."""
    return _NOT_PLAIN.sub(_escape, str(text))


def gnuplot_string(text):
    """`text` as a gnuplot double-quoted string holding its bytes exactly
    (names not UTF-8 included): every byte outside a plain set is an octal
    escape, so quotes, backquotes, @ and newlines never act."""
    data = str(text).encode("utf-8", "surrogateescape")
    return '"' + "".join(chr(byte) if _PLAIN_BYTE.fullmatch(bytes([byte])) else f"\\{byte:03o}"
                         for byte in data) + '"'


def shortened(line):
    """`line` (shown) with each number of more than MAX_DIGITS digits cut to
    its first twelve and its length, and the line to its ends within
    MAX_LINE characters."""
    line = _LONG_NUMBER.sub(lambda number: f"{number[0][:12]}... ({len(number[0])} digits)",
                            line)
    if len(line) <= MAX_LINE:
        return line
    return f"{line[:MAX_LINE * 2 // 3]} ... {line[-(MAX_LINE // 3 - 5):]}"
