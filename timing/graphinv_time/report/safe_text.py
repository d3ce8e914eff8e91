"""Names from outside (graph files, reports, output names) as they may be
shown or handed on: on a terminal or in a table with every control
character escaped, so that a name never moves the cursor, rings the bell
or splits a line; to gnuplot as a string whose every byte but the plainest
is an octal escape, so that no name can end the command it is in."""

import re

# C0 controls, DEL and the C1 controls a terminal also obeys; the
# surrogates U+DC80 to U+DCFF stand for the bytes of a name that is not
# UTF-8 (Python's surrogateescape), other surrogates for nothing at all.
_UNSHOWABLE = re.compile("[\x00-\x1f\x7f-\x9f\ud800-\udfff]")
_NAMED = {"\n": "\\n", "\t": "\\t", "\r": "\\r"}
# The bytes gnuplot may take as they are inside a double-quoted string.
_PLAIN_BYTE = re.compile(rb"[A-Za-z0-9 ._,:/+=%#()\[\]-]")


def _escape(match):
    character = match.group()
    if character in _NAMED:
        return _NAMED[character]
    code = ord(character)
    if 0xDC80 <= code <= 0xDCFF:
        return f"\\x{code - 0xDC00:02x}"
    return f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}"


def shown(text):
    """`text` with each control character and each byte that is not UTF-8
    written as a visible escape (\\n, \\t, \\r, \\xNN): one line, safe on a
    terminal. Other text, backslashes too, is left as it is."""
    return _UNSHOWABLE.sub(_escape, str(text))


def gnuplot_string(text):
    """`text` as a gnuplot double-quoted string holding its bytes exactly
    (names not UTF-8 included): every byte outside a plain set is an octal
    escape, so quotes, backquotes, @ and newlines never act."""
    data = str(text).encode("utf-8", "surrogateescape")
    return '"' + "".join(chr(byte) if _PLAIN_BYTE.fullmatch(bytes([byte])) else f"\\{byte:03o}"
                         for byte in data) + '"'
