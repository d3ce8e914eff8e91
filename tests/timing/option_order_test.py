"""graphinv-time's options before or after a subcommand's name, as git takes
them: each subcommand's own options in either place give the same output,
and an option it does not take before its name is refused naming the order,
never timed as a graph. Nothing here depends on how long an inversion takes.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES and EXAMPLES in
the environment."""

import os
import subprocess
import tempfile
import unittest

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")


def run(*arguments, cwd=None):
    completed = subprocess.run([TOOL] + list(arguments), capture_output=True, text=True,
                               timeout=120, cwd=cwd)
    return completed.returncode, completed.stdout, completed.stderr


class OptionOrder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        status, output, error = run("--graphinv", GRAPHINV, "--libraries", LIBRARIES,
                                    "--quiet", "--seeds", "2", "--runs", "1", "--format",
                                    "json", CYCLE_4)
        assert status == 0, error
        for name in ("a.json", "b.json"):
            with open(os.path.join(cls.scratch.name, name), "w") as handle:
                handle.write(output)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    # (subcommand, its own options, the words after them)
    CASES = [
        ("compare", ["--format", "csv"], ["a.json", "b.json"]),
        ("compare", ["--format=json", "--libraries", LIBRARIES], ["a.json", "b.json"]),
        ("compare", ["--fail-above", "50"], ["a.json", "b.json"]),
        ("merge", ["--format", "csv"], ["a.json"]),
        ("merge", ["--same-hardware"], ["a.json"]),
        ("plot", ["--help"], ["a.json", "a.png"]),
        ("history", ["--help"], ["a.json", "b.json", "page.html"]),
    ]

    def test_a_subcommand_s_own_options_are_taken_before_or_after_its_name(self):
        for name, options, words in self.CASES:
            with self.subTest(name, options=options):
                after = run(name, *options, *words, cwd=self.scratch.name)
                before = run(*options, name, *words, cwd=self.scratch.name)
                self.assertEqual(after[0], 0, after[2])
                self.assertEqual(before, after)

    def test_an_option_a_subcommand_does_not_take_before_its_name_is_refused_naming_it(self):
        for name, words in {name: words for name, _, words in self.CASES}.items():
            for option in (["--quiet"], ["--timeout", "5"], ["--verbose", "--format", "csv"]):
                with self.subTest(name, option=option):
                    status, output, error = run(*option, name, *words, cwd=self.scratch.name)
                    self.assertEqual((status, output), (2, ""), error)
                    self.assertEqual(error, f"graphinv-time: {option[0]} is no option of {name}; "
                                            f"{name} takes its own options, before or after its "
                                            f"name\nTry 'graphinv-time {name} --help'.\n")

    def test_a_graph_named_as_a_subcommand_is_timed_after_the_double_dash(self):
        with open(CYCLE_4, "rb") as graph, open(os.path.join(self.scratch.name, "compare"),
                                                "wb") as copy:
            copy.write(graph.read())
        status, output, error = run("--graphinv", GRAPHINV, "--libraries", LIBRARIES, "--quiet",
                                    "--seeds", "1", "--runs", "1", "--", "compare",
                                    cwd=self.scratch.name)
        self.assertEqual(status, 0, error)
        self.assertRegex(output, r"\ncompare +default +4 +4 ")


if __name__ == "__main__":
    unittest.main()
