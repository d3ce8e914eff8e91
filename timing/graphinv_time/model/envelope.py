"""The one shape of every JSON file the project writes: graphinv-time's
reports and parts, and the studies' results. An envelope holds the schema
version, the kind of file, the settings the results were made under, the
machine as data (machine.py), a note and the results themselves. Python's
standard library only: installed with graphinv-time."""

import json
import math
import re

from ..run import streams

SCHEMA_VERSION = 1
# The surrogates that stand for the bytes 0x80 to 0xff of a name.
NAME_BYTE = re.compile("[\udc80-\udcff]")
KEYS = ("schema_version", "kind", "settings", "machine", "note", "results")


class EnvelopeError(Exception):
    """A file that is not an envelope of the expected kind and version; the
    message says which and why."""


def envelope(kind, settings, machine, results, note=""):
    """The envelope of `results` (any JSON value) of the given kind."""
    return {"schema_version": SCHEMA_VERSION, "kind": kind, "settings": settings,
            "machine": machine, "note": note, "results": results}


def dumps(document):
    """The JSON text of an envelope, as every file is written: strict JSON
    (beyond_float), one space indents, keys in the envelope's order, a final
    newline, UTF-8 as it is. A byte of a name that is not UTF-8, which
    Python holds as the surrogate U+DC80 + byte (surrogateescape), is
    written as the escape \\udcXX, which reads back as that surrogate: the
    name keeps its bytes exactly."""
    text = json.dumps(beyond_float(document), indent=1, ensure_ascii=False, allow_nan=False)
    return NAME_BYTE.sub(lambda match: f"\\u{ord(match.group()):04x}", text) + "\n"


# The key that names an object's figures too large for any float.
BEYOND_FLOAT = "beyond_float"


def beyond_float(value):
    """`value` (JSON data) with each infinite figure, which only a
    statistic that overflows makes, written as null and its key listed in
    BEYOND_FLOAT of the object holding it (a list's figures under the
    list's key). NaN is no figure: json then refuses it (ValueError)."""
    if isinstance(value, list):
        return [beyond_float(item) for item in value]
    if not isinstance(value, dict):
        return None if isinstance(value, float) and math.isinf(value) else value
    found = {key: beyond_float(inner) for key, inner in value.items()}
    beyond = [key for key, inner in value.items() if infinite(inner)]
    return dict(found, **{BEYOND_FLOAT: beyond}) if beyond else found


def infinite(value):
    """Whether `value` is an infinite float or a list holding one."""
    if isinstance(value, list):
        return any(infinite(item) for item in value)
    return isinstance(value, float) and math.isinf(value)


def finite(text):
    """The number `text` writes, which must be finite: json takes 1e999 as
    infinity."""
    value = float(text)
    if value in (math.inf, -math.inf):
        raise ValueError(f"a number beyond the finite: {text}")
    return value


def refuse_constant(text):
    raise ValueError(f"{text} is not a JSON number")


# No figure of a report needs more digits than a 64-bit count has.
MAX_INTEGER_DIGITS = 20


def bounded_integer(text):
    """The whole number `text` writes, of at most MAX_INTEGER_DIGITS digits:
    a longer one is refused before Python converts it, with its length."""
    if len(text.lstrip("-")) > MAX_INTEGER_DIGITS:
        raise ValueError(f"a whole number of {len(text.lstrip('-'))} digits, beyond "
                         f"{MAX_INTEGER_DIGITS}: {text[:12]}...")
    return int(text)


def unique_keys(pairs):
    """The object of `pairs`; ValueError where a key stands twice, which
    Python's json would take as the last."""
    found = {}
    for key, value in pairs:
        if key in found:
            raise ValueError(f"the key {key[:40]!r} stands twice in one object")
        found[key] = value
    return found


def strict_loads(text):
    """The JSON value `text` writes, as JSON defines it: ValueError for
    NaN, Infinity, numbers too large to be finite or longer than any figure,
    and keys given twice, which Python's json takes by default."""
    return json.loads(text, parse_constant=refuse_constant, parse_float=finite,
                      parse_int=bounded_integer, object_pairs_hook=unique_keys)


def check(document, kind, source="the file"):
    """Returns `document` if it is an envelope of `kind` in this schema
    version; raises EnvelopeError naming `source` otherwise."""
    if not isinstance(document, dict) or "schema_version" not in document:
        raise EnvelopeError(f"{source} is not a graphinv results file (no schema_version)")
    version = document["schema_version"]
    if type(version) is not int or version != SCHEMA_VERSION:  # true == 1 in Python
        raise EnvelopeError(f"{source} has schema version {version!r}; this graphinv reads "
                            f"version {SCHEMA_VERSION}")
    if document.get("kind") != kind:
        raise EnvelopeError(f"{source} holds {document.get('kind')!r}, not {kind!r}")
    missing = [key for key in KEYS if key not in document]
    if missing:
        raise EnvelopeError(f"{source} lacks {', '.join(missing)}")
    return document


def load(path, kind, strict=False):
    """The envelope of `kind` in the file `path`; raises EnvelopeError for a
    file that cannot be read, is not JSON (`strict`: as JSON defines it,
    strict_loads) or is not such an envelope."""
    try:
        document = (strict_loads if strict else json.loads)(
            streams.read_file(path).decode("utf-8"))
    except OSError as error:
        raise EnvelopeError(f"cannot read {path}: {error.strerror}")
    except (ValueError, UnicodeDecodeError) as error:
        raise EnvelopeError(f"{path} is not JSON: {error}")
    except RecursionError:
        raise EnvelopeError(f"{path} is not JSON of a results file: nested too deeply")
    return check(document, kind, path)
