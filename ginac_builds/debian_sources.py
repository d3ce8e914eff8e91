"""Debian's source packages, fetched with apt-get into a state of their own
(source list, lists and cache under the given directory), so that nothing
of the system's apt changes. The mirror is the system's own, read from its
apt sources; apt checks what it fetches against the archive's signed
Release files, as it always does."""

import glob
import os
import re
import shutil

from steps import StepFailed, run_logged

SOURCE_FILES = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")) \
    + sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))


def stanzas(text):
    """(uris, options) of each entry of a sources file, one-line or deb822."""
    entries = []
    for block in re.split(r"\n\s*\n", text):
        fields = dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", block, re.MULTILINE))
        if "URIs" in fields and "no" != fields.get("Enabled", "yes").strip().lower():
            entries.append((fields["URIs"].split(), fields.get("Signed-By", "").strip()))
    for line in text.splitlines():
        match = re.match(r"^\s*deb(?:-src)?\s+(\[[^]]*\]\s+)?(\S+)", line)
        if match:
            signed = re.search(r"signed-by=(\S+?)[\s\]]", match.group(1) or "")
            entries.append(([match.group(2)], signed.group(1) if signed else ""))
    return entries


def system_mirror():
    """(URI, keyring or "") of the first of the system's apt sources that is
    Debian's archive (a URI ending in /debian); None where there is none."""
    for path in SOURCE_FILES:
        try:
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
        except OSError:
            continue
        for uris, keyring in stanzas(text):
            for uri in uris:
                if uri.rstrip("/").endswith("/debian"):
                    return uri, keyring if os.path.isfile(keyring) else ""
    return None


def apt_options(state):
    """apt-get's options for the state directory `state`: its own source
    list, lists and cache, no source part of the system's."""
    return ["-o", f"Dir::Etc::sourcelist={state}/sources.list", "-o", "Dir::Etc::sourceparts=-",
            "-o", f"Dir::State::lists={state}/lists", "-o", f"Dir::Cache={state}/cache"]


def prepared_state(state, suite):
    """Makes the apt state of `suite` in `state`: a deb-src line of the
    system's mirror; StepFailed where the system names no Debian mirror."""
    mirror = system_mirror()
    if mirror is None:
        raise StepFailed("fetch", f"no Debian archive among the system's apt sources "
                                  f"({', '.join(SOURCE_FILES[:2])}, ...)")
    uri, keyring = mirror
    for directory in ("lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(state, directory), exist_ok=True)
    options = f"[signed-by={keyring}] " if keyring else ""
    with open(os.path.join(state, "sources.list"), "w", encoding="utf-8") as handle:
        handle.write(f"deb-src {options}{uri} {suite} main\n")


def extracted(package, suite, root, log):
    """The source tree of Debian's `package` in `suite`, with Debian's
    patches, fetched and unpacked once under `root`/SUITE; StepFailed (the
    step "fetch") where apt or dpkg-source fails, its last line in `log`."""
    here = os.path.join(root, suite)
    tree = os.path.join(here, package)
    if os.path.isfile(os.path.join(tree, ".graphinv-unpacked")):
        return tree
    state = os.path.join(here, "apt")
    prepared_state(state, suite)
    downloads = os.path.join(here, "downloads", package)
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)
    apt = ["apt-get", "-q"] + apt_options(state)
    run_logged("fetch", apt + ["update"], log)
    run_logged("fetch", apt + ["source", "--download-only", package], log, cwd=downloads)
    [dsc] = glob.glob(os.path.join(downloads, "*.dsc")) or [None]
    if dsc is None:
        raise StepFailed("fetch", f"apt-get source fetched no .dsc of {package} from {suite}")
    shutil.rmtree(tree, ignore_errors=True)
    run_logged("unpack", ["dpkg-source", "-x", dsc, tree], log)
    with open(os.path.join(tree, ".graphinv-unpacked"), "w", encoding="utf-8") as handle:
        handle.write(os.path.basename(dsc) + "\n")
    return tree
