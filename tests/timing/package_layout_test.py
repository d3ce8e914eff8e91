"""The layout of the graphinv_time package: no module imports, directly or
through others, one that imports it back, and no code outside measures/
asks which measure a report or sweep has.

Run by ctest with PACKAGE (timing/graphinv_time) in the environment."""

import ast
import os
import re
import unittest

PACKAGE = os.environ["PACKAGE"]
# A comparison with a measure's name is a switch on the measure.
MEASURE_SWITCH = re.compile(r"""measure\s*[!=]=\s*["']|["']\s*[!=]=\s*\S*measure\b""")


def modules():
    """{dotted module name: path} of every module in the package."""
    found = {}
    parent = os.path.dirname(PACKAGE)
    for directory, _, files in os.walk(PACKAGE):
        for name in files:
            if name.endswith(".py"):
                path = os.path.join(directory, name)
                dotted = os.path.relpath(path, parent)[:-3].replace(os.sep, ".")
                found[dotted.removesuffix(".__init__")] = path
    return found


def imported(dotted, path, known):
    """The package's modules that the module `dotted` at `path` imports."""
    package = dotted if path.endswith("__init__.py") else dotted.rsplit(".", 1)[0]
    found = set()
    for node in ast.walk(ast.parse(open(path).read())):
        if not isinstance(node, ast.ImportFrom):
            continue
        source = node.module or ""
        if node.level:
            base = package.split(".")[:len(package.split(".")) - node.level + 1]
            source = ".".join(base + ([node.module] if node.module else []))
        for alias in node.names:
            name = f"{source}.{alias.name}"
            found.add(name if name in known else source)
    return found & set(known)


def cycle(graph):
    """A list of modules that import each other round, or None."""
    finished = set()

    def visit(module, path):
        for other in sorted(graph[module]):
            if other in path:
                return path[path.index(other):] + [other]
            if other not in finished:
                found = visit(other, path + [other])
                if found:
                    return found
        finished.add(module)
        return None

    for module in sorted(graph):
        found = None if module in finished else visit(module, [module])
        if found:
            return found
    return None


class PackageLayout(unittest.TestCase):
    def test_no_import_cycle(self):
        known = modules()
        graph = {dotted: imported(dotted, path, known) - {dotted}
                 for dotted, path in known.items()}
        self.assertIsNone(cycle(graph), "modules that import each other round")

    def test_no_measure_switch_outside_the_measures(self):
        for dotted, path in modules().items():
            if ".measures" in dotted:
                continue
            with open(path) as source:
                for number, line in enumerate(source, 1):
                    self.assertIsNone(MEASURE_SWITCH.search(line),
                                      f"{dotted}:{number} asks for a measure: {line.strip()}")


if __name__ == "__main__":
    unittest.main()
