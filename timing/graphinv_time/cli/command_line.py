"""What graphinv-time's commands share in reading their arguments: a parser
that raises instead of exiting, so that each command says a usage error its
own way, and help and version handed back as text for the command to write
to standard output, checked like a report."""

import argparse
import dataclasses
import difflib
import os
import re

from ..run import streams


def percent(text):
    """A percentage from the command line: a number from 0 up; an
    argparse.ArgumentTypeError otherwise."""
    value = decimal(text)
    if value is None or not 0 <= value < float("inf"):
        raise argparse.ArgumentTypeError(f"not a percentage of at least 0: {text}")
    return value


class UsageError(Exception):
    """An argument a command cannot take; `said` words the line saying so
    from the message."""
    said = "{message}\nTry 'graphinv-time --help'."

    def lines(self):
        """The lines on standard error, without the program name: the first
        with the message, where a name may be, the next our own words."""
        first, *rest = self.said.split("\n")
        return [first.format(message=self)] + rest


def at_least_one(text):
    """The whole number `text`, of at least 1 and at most 20 digits."""
    if not re.fullmatch(r"[0-9]{1,20}", text) or int(text) < 1:
        raise argparse.ArgumentTypeError(f"not a whole number of at least 1: {text}")
    return int(text)


def standard_input_twice(reports):
    """Why `reports` cannot all be read, standard input being named twice
    among them ("-", /dev/stdin, /dev/fd/0: once read, it has no second
    report); or None."""
    named = [report for report in reports if streams.names_standard_input(report)]
    if len(named) < 2:
        return None
    return f"standard input is given twice ({named[0]} and {named[1]}); it holds one report"


def usage_error(said):
    """A UsageError class of a subcommand, its line worded by `said`."""
    return type("UsageError", (UsageError,), {"said": said})


def subcommand(commands, name, raises, description, **keywords):
    """The parser of graphinv-time's subcommand `name`, added to `commands`
    (argparse subparsers), its usage errors raising `raises`, which the
    parsed arguments carry for the words after its own."""
    parser = commands.add_parser(name, raises=raises, prog=f"graphinv-time {name}",
                                 description=description, **keywords)
    parser.set_defaults(raises=raises)
    return parser


def add_format(parser, formats, what):
    """Adds --format to `parser`, its choices `formats` in their order,
    `what` is written (as "the report")."""
    parser.add_argument("--format", choices=list(formats), default="table",
                        help=f"how {what} is written on standard output: table (default), csv "
                             "or json")


def add_libraries(parser):
    """Adds --libraries to a subcommand that checks the reports' graphs
    against the files at hand (graphs_at_hand); None when not given."""
    parser.add_argument("--libraries", metavar="DIR",
                        help="the directory of graphinv_reference, which describes a graph "
                             "whose file is at hand with the report's digest, so that the "
                             "report's size for it is checked (default: graphinv-time's own)")


def frozen_options(namespace, **context):
    """The parsed `namespace` of a subcommand as its options, the frozen
    dataclass its parser names (set_defaults(options=...)), which is what
    the command's code reads; an option not given (None) whose name
    `context` holds takes its value from there (where graphinv-time's
    tools are)."""
    def value(name):
        given = getattr(namespace, name)
        return context[name] if given is None and name in context else given
    return namespace.options(**{field.name: value(field.name)
                                for field in dataclasses.fields(namespace.options)})


class Shown(Exception):
    """Help or the version was asked for: `text` goes to standard output."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text


class _Show(argparse.Action):
    """An option that stops parsing with Shown: the parser's help, or the
    `version` given."""

    def __init__(self, option_strings, dest=argparse.SUPPRESS, default=argparse.SUPPRESS,
                 help=None, version=None):
        super().__init__(option_strings, dest=dest, default=default, nargs=0, help=help)
        self.version = version

    def __call__(self, parser, namespace, values, option_string=None):
        raise Shown(parser.format_help() if self.version is None else f"{self.version}\n")


class _StoreOnce(argparse._StoreAction):
    """An option of one value that refuses to be given twice: the second
    would silently replace the first."""

    def __call__(self, parser, namespace, values, option_string=None):
        given = vars(namespace).setdefault("_given_once", set())
        if self.dest in given and option_string:
            parser.error(f"{option_string} is given twice; it takes one value")
        given.add(self.dest)
        super().__call__(parser, namespace, values, option_string)


class Parser(argparse.ArgumentParser):
    """An argument parser whose usage errors raise `raises(message)` (a
    UsageError), whose options of one value refuse a repeat, and whose -h
    and --version (add_version) raise Shown."""

    def __init__(self, raises=UsageError, help_line="show this help message and exit",
                 **keywords):
        """`help_line` is -h's line in the help, argparse.SUPPRESS for none."""
        super().__init__(add_help=False, **keywords)
        self.register("action", None, _StoreOnce)
        self.register("action", "store", _StoreOnce)
        self.raises = raises
        self.add_argument("-h", "--help", action=_Show, help=help_line)

    def add_version(self, version):
        self.add_argument("--version", action=_Show, version=version,
                          help="show program's version number and exit")

    def error(self, message):
        raise self.raises(message)


def decimal(text):
    """The number a decimal such as 12, 0.5 or 1e3 writes, else None:
    float() alone would take "1_0" as 10, and "nan" or "inf" as numbers."""
    if re.fullmatch(r"(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?", text):
        return float(text)
    return None


def starts_as_json(path):
    """Whether the file `path` can be read and begins, past white space,
    with "{", as a report does and an edge list does not."""
    try:
        with open(path, "rb") as handle:
            return handle.read(64).lstrip().startswith(b"{")
    except OSError:
        return False


def mistyped(argv, names):
    """The one of the subcommands `names` that the first word of `argv`
    mistypes, where that word is no file, the next a report (JSON) and each
    after it a report, no file yet, or the last (plot's picture); else None,
    and the words are graphs to time."""
    if len(argv) < 2 or os.path.lexists(argv[0]) or argv[0].startswith("-"):
        return None
    close = difflib.get_close_matches(argv[0], names, n=1, cutoff=0.6)
    words = [word for word in argv[1:] if not word.startswith("-")]
    if close and words and starts_as_json(words[0]) and all(
            starts_as_json(word) or not os.path.lexists(word) or word == words[-1]
            for word in words):
        return close[0]
    return None


def option_names(parser):
    """{option string: whether it takes a value} of `parser`."""
    return {option: action.nargs != 0 for option, action in parser._option_string_actions.items()}


def named_options(word, options):
    """The option strings of `options` that `word` names (before any "="):
    itself, or the long options it abbreviates, as argparse takes them."""
    name = word.split("=", 1)[0]
    if name in options:
        return [name]
    return [option for option in options if name.startswith("--") and option.startswith(name)]


def leading_options(argv, options):
    """The words that are options of `options` ({option string: takes a
    value}) at the start of `argv`, without their values, and how many
    words they take with them."""
    index, found = 0, []
    while index < len(argv) and argv[index].startswith("-") and argv[index] not in ("-", "--"):
        named = named_options(argv[index], options)
        if len({options[option] for option in named}) != 1:
            break  # no option, or an abbreviation of options of both kinds
        found.append(argv[index])
        index += 1 + (options[named[0]] and "=" not in argv[index])
    return found, index


def subcommand_first(argv, subparsers, timing):
    """`argv` with the options before a subcommand's name moved after it,
    as git takes them, so that "--format json compare A B" is "compare
    --format json A B"; `argv` itself where no subcommand of `subparsers`
    ({name: parser}) follows its leading options (of `timing`, the timing
    command's parser, or of a subcommand). A UsageError naming the order
    for an option before the name that the subcommand does not take."""
    options = option_names(timing)
    for parser in subparsers.values():
        options.update(option_names(parser))
    found, count = leading_options(argv, options)
    if count == 0 or count == len(argv) or argv[count] not in subparsers:
        return argv
    name, theirs = argv[count], option_names(subparsers[argv[count]])
    for word in found:
        if not named_options(word, theirs):
            raise usage_error(f"{{message}}\nTry 'graphinv-time {name} --help'.")(
                f"{word.split('=', 1)[0]} is no option of {name}; {name} takes its own "
                f"options, before or after its name")
    return [name] + argv[:count] + argv[count + 1:]
