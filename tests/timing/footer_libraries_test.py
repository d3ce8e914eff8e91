"""The GiNaC and CLN a report's footer names: the machine's, or with builds
side by side every build's, each version once in the builds' order."""

import types
import unittest

from graphinv_time.report import cells


def report(machine, builds=None):
    return types.SimpleNamespace(machine=machine, settings=types.SimpleNamespace(builds=builds))


def build(ginac, cln):
    return {"ginac_version": ginac, "cln_version": cln}


class FooterLibraries(unittest.TestCase):
    def test_each_build_s_libraries_are_named(self):
        machine = build("1.8.6", "1.3.6")
        cases = [
            ("one graphinv", report(machine), "GiNaC 1.8.6, CLN 1.3.6"),
            ("builds of one GiNaC", report(machine, [build("1.8.6", "1.3.6")] * 2),
             "GiNaC 1.8.6, CLN 1.3.6"),
            ("builds of two GiNaCs and two CLNs",
             report(machine, [build("1.8.6", "1.3.6"), build("1.8.8", "1.3.6"),
                              build("1.8.8", "1.3.7")]),
             "GiNaC 1.8.6 and 1.8.8, CLN 1.3.6 and 1.3.7"),
            ("a build whose version could not be read",
             report(machine, [build("1.8.6", "1.3.6"), build(None, "1.3.6")]),
             "GiNaC 1.8.6 and None, CLN 1.3.6"),
        ]
        for name, given, expected in cases:
            with self.subTest(name):
                self.assertEqual(cells.libraries_text(given), expected)


if __name__ == "__main__":
    unittest.main()
