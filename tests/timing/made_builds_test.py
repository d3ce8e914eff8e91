"""--build NAME alone: the build make ginac-builds listed in builds.json,
found in build-ginac/ of the working directory or where
GRAPHINV_GINAC_BUILDS says, and one line for each way it is not there."""

import json
import os
import tempfile
import unittest

from graphinv_time.model import builds, made_builds

MINE = {"name": "mine", "build": "mine=/b/mine/graphinv/graphinv:/b/mine/prefix/lib"}


class MadeBuilds(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.listing = os.path.join(self.scratch.name, "build-ginac", "builds.json")
        os.makedirs(os.path.dirname(self.listing))
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.scratch.name)

    def listed(self, content):
        with open(self.listing, "w", encoding="utf-8") as handle:
            handle.write(content if isinstance(content, str) else json.dumps(content))

    def test_a_build_is_found_by_its_name(self):
        self.listed([{"name": "other", "build": "other=/o/graphinv:"}, MINE])
        cases = [("the working directory's build-ginac", {}),
                 ("the variable naming the file", {made_builds.VARIABLE: self.listing}),
                 ("the variable naming its directory",
                  {made_builds.VARIABLE: os.path.dirname(self.listing)})]
        for name, environment in cases:
            with self.subTest(name):
                self.assertEqual(made_builds.find("mine", environment),
                                 builds.Build("mine", "/b/mine/graphinv/graphinv",
                                              "/b/mine/prefix/lib"))

    def test_each_way_it_is_not_there_is_said(self):
        cases = [
            ("no listing", None, "mine", r"no build list at build-ginac/builds.json \(No such "
                                         r"file or directory\): make ginac-builds makes one"),
            ("not JSON", "{", "mine", r"is not a list of builds"),
            ("not a list", {"mine": MINE}, "mine", r"is not a list of builds"),
            ("no such build", [MINE], "yours", r"^no build yours in build-ginac/builds.json"),
            ("an entry whose value names another build",
             [{"name": "mine", "build": "yours=/y/graphinv:"}], "mine", r"^no build mine in"),
            ("a name that is no build's", [MINE], "../mine", r"nor the NAME of a build"),
        ]
        for name, content, asked, message in cases:
            with self.subTest(name):
                if content is None:
                    if os.path.exists(self.listing):
                        os.remove(self.listing)
                else:
                    self.listed(content)
                with self.assertRaisesRegex(builds.BuildError, message):
                    made_builds.find(asked, {})


if __name__ == "__main__":
    unittest.main()
