"""The GiNaC builds study's control pairs and its page from a hand-written
ginac_builds.json: a pair is named by the one field its builds differ in
(refused where they differ in more), the first table gives each effect's
range, slot interval and graphs called from compare's rows (in seconds,
those a second batch called alike), and the flag
behind Debian's flags is named only where the flags without it count what
configure's count. What the README and docs/studies.md quote of the
committed page, quoted_figures_test holds to it. Run by ctest with bench/
and timing/ on PYTHONPATH."""

import unittest

from builds import study as builds_study
from builds import page as builds_page


def recipe(name, ginac="debian:bookworm", flags="configure's", cln="system"):
    return {"name": name, "ginac": ginac, "cln": cln, "compiler": "g++", "flags": flags,
            "patch": None}


RECIPES = [recipe("1.8.6"), recipe("1.8.6-debian-flags", flags="debian"),
           recipe("1.8.6-debian-flags-no-stack-protector",
                  flags="debian without -fstack-protector-strong")]


def counted(ratio, interval):
    """A compare row of instructions: `interval` None where every slot counted alike."""
    return {"graph": "g.txt", "old_median_instructions": 1000,
            "new_median_instructions": round(1000 * ratio), "ratio": ratio,
            "ratio_interval": interval, "paired": True, "same_path": True,
            "verdict": "same instructions" if interval is None else
            "slower" if ratio > 1 else "faster"}


def timed(build, ratio, verdict):
    return {"build": build, "ratio": ratio, "ratio_interval": [ratio - 0.01, ratio + 0.01],
            "verdict": verdict, "same_path": True, "p_adjusted": 0.01,
            "old_median_seconds": 0.1, "new_median_seconds": 0.1 * ratio}


def document(rest_of_the_flags):
    """Two graphs; Debian's flags 5 and 6 % over configure's, all of it the
    stack protector's, and the rest of Debian's flags `rest_of_the_flags`
    (a ratio, None for the same count in every slot)."""
    rest = (counted(1.0, None) if rest_of_the_flags is None
            else counted(rest_of_the_flags, [1.0, rest_of_the_flags]))
    effects = [
        {"control": "1.8.6", "build": "1.8.6-debian-flags", "factor": "flags",
         "instructions": [counted(1.05, [1.049, 1.051]), counted(1.06, [1.058, 1.062])],
         "seconds": [timed("1.8.6-debian-flags", 1.04, "slower"),
                     timed("1.8.6-debian-flags", 1.0, "~")],
         "seconds_again": [[timed("1.8.6-debian-flags", 1.03, "slower"),
                            timed("1.8.6-debian-flags", 1.02, "slower")]]},
        {"control": "1.8.6-debian-flags-no-stack-protector", "build": "1.8.6-debian-flags",
         "factor": "flags", "instructions": [counted(1.05, [1.049, 1.051]),
                                             counted(1.06, [1.058, 1.062])],
         "seconds": [timed("1.8.6-debian-flags", 1.0, "~")] * 2},
        {"control": "1.8.6", "build": "1.8.6-debian-flags-no-stack-protector",
         "factor": "flags", "instructions": [counted(1.0, None), rest],
         "seconds": [timed("1.8.6-debian-flags-no-stack-protector", 0.98, "faster")] * 2},
    ]
    graphs = [{"family": "cycle", "nodes": 4}, {"family": "star", "nodes": 5}]
    return {
        "settings": {"slots": "0-5", "runs_per_slot": 3, "jobs": 4, "budget_seconds": 1.0,
                     "instruction_budget_seconds": 0.1, "baseline": "debian",
                     "recipes": RECIPES, "duration": "1:00"},
        "machine": {"cpu_model": "Test CPU", "logical_cpus": 4, "load_at_start": [0.1] * 3,
                    "load_at_end": [0.2] * 3, "kernel": "6.1", "packages": {},
                    "distribution": {"debian_version": "12.11"}, "batches": ["b1"]},
        "note": "",
        "results": {"builds": [], "seconds_graphs": graphs, "effects": effects,
                    "instructions": {"graphs": graphs, "builds": {}}},
    }


class ControlPairs(unittest.TestCase):
    def test_a_pair_is_named_by_the_one_field_its_builds_differ_in(self):
        cases = [
            ("the flags", [recipe("1.8.6"), recipe("1.8.6-debian-flags", flags="debian")],
             [("1.8.6", "1.8.6-debian-flags", "flags"),
              ("debian", "1.8.6-debian-flags", "built here")]),
            ("the release", [recipe("1.8.6"), recipe("1.8.8", ginac="debian:trixie")],
             [("1.8.6", "1.8.8", "ginac")]),
            ("Debian's binary against its source built here",
             [recipe("1.8.6-debian-flags", flags="debian")],
             [("debian", "1.8.6-debian-flags", "built here")]),
            ("a pair with a build not made is left out", [recipe("1.8.6")], []),
        ]
        for name, builds, expected in cases:
            with self.subTest(name):
                self.assertEqual([(pair["control"], pair["build"], pair["factor"])
                                  for pair in builds_study.control_pairs(builds)],
                                 expected)

    def test_a_pair_differing_in_two_fields_is_refused(self):
        builds = [recipe("1.8.6"), recipe("1.8.8", ginac="debian:trixie", flags="debian")]
        with self.assertRaisesRegex(SystemExit, "1.8.6 and 1.8.8 differ in ginac, flags"):
            builds_study.control_pairs(builds)


class Page(unittest.TestCase):
    def test_the_first_table_gives_each_effect_from_compare_s_rows(self):
        text = builds_page.page(document(None))
        first = text.split("## Effects by factor")[1].split("\n| flags")[1]
        self.assertEqual(first.split("\n")[0],
                         " | configure's → debian | 1.8.6 → 1.8.6-debian-flags | "
                         "+5.000 % .. +6.000 % [slots +4.900 % .. +6.200 %] | 2 of 2 | "
                         "1.000 .. 1.040 [intervals 0.990 .. 1.050] | 0 / 1 / 1 / 0 / 0 (of 2) | "
                         "1 of 2 | 0 of 2 |")

    def test_the_flag_is_named_only_where_the_flags_without_it_count_as_configure_s(self):
        cases = [("the rest counts alike", None, True),
                 ("the rest adds 0.1 % on one graph", 1.001, False)]
        for name, rest, named in cases:
            with self.subTest(name):
                text = builds_page.page(document(rest))
                self.assertEqual("So -fstack-protector-strong is the whole of what Debian's "
                                 "flags add" in text, named)


if __name__ == "__main__":
    unittest.main()
