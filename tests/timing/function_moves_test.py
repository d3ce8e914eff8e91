"""--functions: each function's own instructions read from callgrind's
output, the functions that moved most between two sides with one "other"
line, exact slot by slot, slots of other paths left out, names shortened;
and on a real graph, reports whose malloc did more work (MALLOC_PERTURB_
fills each block, the path unchanged) compared by function.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES and EXAMPLES
in the environment."""

import json
import os
import subprocess
import tempfile
import unittest

from graphinv_time.model import records, rules, schema
from graphinv_time.run import callgrind
from graphinv_time.stats import function_moves

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")

# A callgrind output: names given once by id, positions absolute and
# relative, a call whose inclusive cost is the callee's, a recursion level.
OUTPUT = b"""events: Ir
fl=(1) ginac.cpp
fn=(1) GiNaC::add::eval() const
10 100
+2 5
cfn=(2) GiNaC::gcd(GiNaC::ex const&)
calls=3 40
* 700
-1 7
fn=(2)
40 300
fn=(3) GiNaC::gcd(GiNaC::ex const&)'2
0 400
fn=(1)
12 1
totals: 813
"""


def run(slot, fingerprint, functions):
    return records.Run(slot=slot, run=1, wall_seconds=0.1, fingerprint=fingerprint,
                       instructions=sum(functions.values()), functions=functions)


def slot_differences(moves):
    """Each common slot's new - old summed over every line."""
    return [sum(line["new"][index] - line["old"][index] for line in moves["functions"])
            for index in range(len(moves["common_slots"]))]


class Reading(unittest.TestCase):
    def test_each_function_counts_its_own_instructions_not_its_callees(self):
        found = callgrind.self_instructions(OUTPUT)
        self.assertEqual(found, {"GiNaC::add::eval() const": 113,
                                 "GiNaC::gcd(GiNaC::ex const&)": 700})
        self.assertEqual(sum(found.values()), 813)

    def test_a_report_whose_functions_do_not_add_up_is_refused(self):
        cases = [("one instruction short", {"f": 5}, 6, r"add up to 5, not to the run's 6"),
                 ("a negative count", {"f": -1, "g": 7}, 6, r"functions\.f: not a whole number"),
                 ("no instructions", {"f": 1}, None, r"of a run without instructions")]
        for name, functions, instructions, message in cases:
            with self.subTest(name):
                made = records.Run(slot=0, run=1, wall_seconds=0.1, fingerprint=1,
                                   instructions=instructions, functions=functions)
                with self.assertRaisesRegex(schema.Invalid, message):
                    rules.functions_add_up(made, "results.runs[0].functions")


class Moves(unittest.TestCase):
    def test_the_lines_add_up_in_every_slot_and_other_paths_are_left_out(self):
        old = [run(0, 7, {"gcd": 100, "add": 50, "mul": 10}),
               run(1, 7, {"gcd": 90, "add": 55, "mul": 10}),
               run(2, 7, {"gcd": 80, "add": 50})]
        new = [run(0, 7, {"gcd": 130, "add": 40, "mul": 11, "new_helper": 3}),
               run(1, 7, {"gcd": 95, "add": 55, "mul": 12}),
               run(2, 8, {"gcd": 1, "add": 1})]
        moves = function_moves.moved(old, new, 2)
        self.assertEqual((moves["common_slots"], moves["slots_left_out"]), ([0, 1], [2]))
        self.assertEqual([line["function"] for line in moves["functions"]],
                         ["gcd", "add", "other"])
        self.assertEqual(moves["functions"][0], {"function": "gcd", "old": [100, 90],
                                                 "new": [130, 95]})
        self.assertEqual(slot_differences(moves), [184 - 160, 162 - 155])

    def test_nothing_to_list_where_a_side_counted_no_functions(self):
        counted = [run(0, 7, {"f": 1})]
        plain = [records.Run(slot=0, run=1, wall_seconds=0.1, fingerprint=7, instructions=1)]
        self.assertIsNone(function_moves.moved(counted, plain, 3))
        self.assertIsNone(function_moves.moved(plain, counted, 3))

    def test_names_are_shortened_readably(self):
        cases = [
            ("plain", "GiNaC::gcd(GiNaC::ex const&)", "GiNaC::gcd(GiNaC::ex const&)"),
            ("an operator's brackets", "GiNaC::operator<<(std::ostream&, GiNaC::ex const&)",
             "GiNaC::operator<<(std::ostream&, GiNaC::ex const&)"),
            ("inner template arguments",
             "std::map<GiNaC::ex, std::vector<int, std::allocator<int> > >::find(int)",
             "std::map<GiNaC::ex, std::vector<...> >::find(int)"),
            ("a template function's return type",
             "GiNaC::ex& std::vector<GiNaC::ex>::at<int>(unsigned long)",
             "std::vector<GiNaC::ex>::at<int>(unsigned long)"),
            ("every template argument where still long",
             "std::_Rb_tree<GiNaC::ex, std::pair<GiNaC::ex const, int>, std::_Select1st<std::"
             "pair<GiNaC::ex const, int> >, GiNaC::ex_is_less>::find(GiNaC::ex const&)",
             "std::_Rb_tree<...>::find(GiNaC::ex const&)"),
            ("an anonymous namespace", "(anonymous namespace)::helper(int)",
             "(anonymous namespace)::helper(int)"),
            ("a clone suffix, then the parameters, where still long",
             "void std::__unguarded_linear_insert<__gnu_cxx::__normal_iterator<GiNaC::expair*>,"
             " long>(__gnu_cxx::__normal_iterator<GiNaC::expair*>, long) [clone .isra.0]",
             "std::__unguarded_linear_insert<...>(...)"),
        ]
        for name, given, expected in cases:
            with self.subTest(name):
                self.assertEqual(function_moves.shortened(given), expected)
        self.assertLessEqual(len(function_moves.shortened("f" * 300 + "(int)")),
                             function_moves.LONGEST_NAME)


class OnARealGraph(unittest.TestCase):
    def report(self, directory, environment):
        path = os.path.join(directory, "report.json")
        with open(path, "w") as output:
            subprocess.run([TOOL, "--quiet", "--graphinv", GRAPHINV, "--libraries", LIBRARIES,
                            "--measure", "instructions", "--functions", "3", "--seeds", "3",
                            "--format", "json", CYCLE_4], stdout=output, check=True,
                           timeout=300, env=dict(os.environ, **environment))
        return path

    def test_more_work_in_malloc_is_found_in_it_slot_by_slot(self):
        with tempfile.TemporaryDirectory() as scratch:
            os.mkdir(os.path.join(scratch, "plain"))
            os.mkdir(os.path.join(scratch, "perturbed"))
            old = self.report(os.path.join(scratch, "plain"), {})
            new = self.report(os.path.join(scratch, "perturbed"), {"MALLOC_PERTURB_": "165"})
            documents = {}
            for path in (old, new):
                with open(path) as handle:
                    documents[path] = json.load(handle)
                for entry in documents[path]["results"]["runs"]:
                    self.assertEqual(sum(entry["functions"].values()), entry["instructions"])
            completed = subprocess.run([TOOL, "compare", "--functions", "3", "--format", "json",
                                        old, new], capture_output=True, text=True, timeout=60,
                                       check=True)
            (row,) = json.loads(completed.stdout)["results"]["comparisons"]
            moves = row["functions"]
            self.assertEqual(moves["common_slots"], [0, 1, 2])
            counts = {path: {entry["slot"]: entry["instructions"]
                             for entry in document["results"]["runs"]}
                      for path, document in documents.items()}
            self.assertEqual(slot_differences(moves),
                             [counts[new][slot] - counts[old][slot] for slot in (0, 1, 2)])
            self.assertTrue(all(difference > 0 for difference in slot_differences(moves)))
            self.assertRegex(moves["functions"][0]["function"], r"free|malloc|memset|perturb")
            table = subprocess.run([TOOL, "compare", "--functions", "3", old, new],
                                   capture_output=True, text=True, timeout=60).stdout
            self.assertRegex(table, r"(?m)^other +[0-9,]+ +[0-9,]+ +[+-][0-9,]+ +[+-][0-9.]+ %$",
                             "no line of the other functions")


if __name__ == "__main__":
    unittest.main()
