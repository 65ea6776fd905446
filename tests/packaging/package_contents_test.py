"""What scripts/package.sh builds: the target package_contents, which holds
the package's files and none of the test suite, and CPack then builds
nothing of its own (no preinstall target that would build everything)."""
import subprocess
import sys
import unittest

BUILD = sys.argv.pop(1)


def ninja(*args):
    return subprocess.run(["ninja", "-C", BUILD, *args], capture_output=True, text=True)


class PackageContents(unittest.TestCase):
    def test_holds_the_package_and_not_the_tests(self):
        listed = ninja("-t", "inputs", "package_contents")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        inputs = listed.stdout.split()
        for built in ("CMakeFiles/dosel.dir/app/main.cpp.o", "CMakeFiles/dosel-run.dir/headless/run_session.cpp.o",
                      "CMakeFiles/dosel-sim.dir/sim/dosel_sim_main.cpp.o", "libdosel-network.so", "libdosel-xlsx.so",
                      "libdosel-sila.so", "make_manual"):
            self.assertIn(built, inputs)
        of_tests = [i for i in inputs if i.startswith("tests/")]
        self.assertEqual(of_tests, [], "the package would build the test suite")

    def test_packaging_builds_nothing_more(self):
        self.assertNotEqual(ninja("-t", "query", "preinstall").returncode, 0, "cpack would build everything first")


if __name__ == "__main__":
    unittest.main()
