#!/usr/bin/python3
"""Whether scripts/install-deps.sh brings everything the build and the tests use.

Configures the tree in a clean environment and takes every file CMake found,
every Python module the tests, the examples and the SiLA 2 generator import,
and every program the tests, the program and the scripts of the README's
commands start; each must belong to a package of the install list, of a
minimal Debian root (essential and required packages, apt, git), or one of
their dependencies. Runs in seconds, on a machine that has built the tree:
what it finds fails at configure or in a test on a fresh one.
    /usr/bin/python3 scripts/install-list-check.py [--show]
--show also lists the programs and modules found, with their files.
"""
import ast
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLEAN_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
CLEAN_ENV = {"PATH": CLEAN_PATH, "HOME": os.environ.get("HOME", "/root"), "LANG": "C.UTF-8"}
# Where the tests, the program and the README's commands run programs and
# import modules; the benchmarks, the fuzzers and the packaging have lists of
# their own (install-deps.sh --dev, --package).
PYTHON_FOLDERS = ("tests", "examples", "sila")
PROGRAM_FOLDERS = ("tests", "app", "platform", "headless", "sim", "net", "sila")
SCRIPTS = ("scripts/test.sh", "scripts/build.sh", "scripts/run.sh", "scripts/soak.sh", "scripts/test-environment.sh")
SHELL_WORDS = {"if", "then", "elif", "else", "fi", "do", "done", "while", "until", "for", "in", "case",
               "esac", "function", "select", "!", "{", "}", "[[", "]]", "exec", "command", "time", "coproc"}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, env=CLEAN_ENV, **kwargs)


def tracked(*patterns):
    listed = run(["git", "-C", REPO, "ls-files", "-z", "--", *patterns], check=True).stdout
    return [path for path in listed.split("\0") if path]


def package_closure(*options):
    """The packages a fresh root has after the README's command (or with
    install-deps.sh's `options`): a minimal root, git, the install list, and
    what they depend on as apt chooses it (the first of alternatives, unless
    another is there already)."""
    listed = run(["bash", os.path.join(REPO, "scripts/install-deps.sh"), *options, "--list"], check=True).stdout.split()
    base = ["apt", "git"]
    for line in run(["dpkg-query", "-W", "-f", "${Package} ${Essential} ${Priority}\n"], check=True).stdout.splitlines():
        name, essential, priority = (line.split() + ["", "", ""])[:3]
        if essential == "yes" or priority == "required":
            base.append(name)
    depends = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
                   "--no-breaks", "--no-replaces", "--no-enhances", *sorted(set(listed + base))], check=True)
    # Each package's dependencies: groups of alternatives, each a name and the
    # packages that provide it.
    groups = {}
    package = None
    alternative_follows = False
    for line in depends.stdout.splitlines():
        if not line[:1].isspace():
            package = line.strip()
            groups.setdefault(package, [])
            alternative_follows = False
            continue
        match = re.match(r" ([ |])(?:Pre)?Depends: (.+)$", line)
        if match:
            name = match[2].strip("<>")
            if alternative_follows:
                groups[package][-1].append((name, []))
            else:
                groups[package].append([(name, [])])
            alternative_follows = match[1] == "|"
        elif line.startswith("    ") and package and groups[package]:
            groups[package][-1][-1][1].append(line.strip())
    chosen = set()
    queue = list(base) + listed
    while queue:
        name = queue.pop(0)
        if name in chosen:
            continue
        chosen.add(name)
        for group in groups.get(name, []):
            if any(alt in chosen or chosen.intersection(providers) for alt, providers in group):
                continue
            alt, providers = group[0]
            queue.append(alt if alt in groups else next((p for p in providers if p in groups), alt))
    return listed, chosen


def cmake_found_files():
    """The files the configure step found, with what found them."""
    found = {}
    with tempfile.TemporaryDirectory(prefix="dosel-install-list-") as build:
        configure = run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"])
        if configure.returncode != 0:
            sys.exit("install-list-check: configure failed on this machine:\n" + configure.stdout[-3000:] +
                     configure.stderr[-3000:])
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                match = re.match(r"([^#/][^:]*):(FILEPATH|PATH|INTERNAL)=(/.+)$", line.rstrip("\n"))
                # A find module's libraries and headers may be optional to
                # it (Qt's OpenGL and Vulkan): what the build needs is a
                # package's CMake folder, a pkg-config library or a program.
                if not match or (match[2] == "INTERNAL" and not match[1].endswith("_EXECUTABLE")) or \
                        re.search(r"_(LIBRARY|INCLUDE_DIR)$", match[1]):
                    continue
                name, path = match[1], match[3]
                if path.startswith((REPO, build)) or not os.path.exists(path):
                    continue
                if os.path.isdir(path):
                    # A package's CMake folder stands for its config file; a
                    # shared folder such as /usr/include tells nothing.
                    configs = [f for f in os.listdir(path) if re.search(r"(Config|-config)\.cmake$", f)]
                    if not configs:
                        continue
                    path = os.path.join(path, configs[0])
                found.setdefault(path, "CMake's " + name)
    return found


def local_modules():
    names = set()
    for path in tracked("*.py"):
        names.add(os.path.splitext(os.path.basename(path))[0])
        names.add(os.path.dirname(path).split("/")[-1])
    return names


def imported_modules():
    """Module names the Python files import, and Python snippets in texts."""
    modules = {}
    for path in tracked(*(folder + "/*.py" for folder in PYTHON_FOLDERS)):
        with open(os.path.join(REPO, path)) as source:
            tree = ast.parse(source.read(), path)
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                for alias in node.names:
                    modules.setdefault(alias.name, path)
            elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                modules.setdefault(node.module, path)
    # Python run from a text: by the C++ tests, or with python3 -c.
    for path in tracked("tests/*.cpp", "tests/*.h", *(folder + "/*.py" for folder in PYTHON_FOLDERS)):
        with open(os.path.join(REPO, path)) as source:
            for match in re.finditer(r"(?:^|[\"\n])\s*import ([A-Za-z_][\w.]*(?:\s*,\s*[A-Za-z_][\w.]*)*)",
                                     source.read(), re.M):
                for name in match[1].split(","):
                    modules.setdefault(name.strip(), path)
    local = local_modules()
    return {name: path for name, path in modules.items() if name.split(".")[0] not in local}


def module_files(modules):
    """Each module's file as Debian's python3 finds it; None where it finds none."""
    script = ("import importlib.util, sys\n"
              "for name in sys.argv[1:]:\n"
              "    try:\n"
              "        spec = importlib.util.find_spec(name)\n"
              "    except Exception:\n"
              "        spec = None\n"
              "    if spec is None: print(name, '-'); continue\n"
              "    where = spec.origin if spec.origin not in (None, 'built-in', 'frozen') else None\n"
              "    if where is None and spec.submodule_search_locations:\n"
              "        where = list(spec.submodule_search_locations)[0]\n"
              "    print(name, where or 'built-in')\n")
    answer = run(["/usr/bin/python3", "-c", script, *sorted(modules)], check=True, cwd="/")
    files = {}
    for line in answer.stdout.splitlines():
        name, where = line.split(" ", 1)
        files[name] = None if where == "-" else where
    return files


def shell_commands(text):
    """The first word of each command in a shell text (a heuristic that is
    enough for our scripts: quoted texts, assignments and keywords skipped)."""
    words = []
    for line in text.splitlines():
        line = re.sub(r"(^|\s)#.*", "", line)
        # A text in quotes is no command, unless it has one in $(...).
        line = re.sub(r"'[^']*'|\"(?:[^\"$\\]|\\.|\$(?!\())*\"", " text ", line)
        for part in re.split(r"\|\|?|&&|;|\$\(|\(|\)|`|\bthen\b|\bdo\b|\belse\b", line):
            command = [w for w in part.split() if not re.match(r"\w+=", w)]
            while command and command[0] in SHELL_WORDS:
                command.pop(0)
            if command:
                words.append(command[0])
    return words


def constant_text(node):
    """A string constant, or the format of a %-formatted one."""
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Mod):
        node = node.left
    return node.value if isinstance(node, ast.Constant) and isinstance(node.value, str) else None


def started_programs():
    """Program names the tests, the program and the scripts start: the first
    word of a command list or line, as each language writes it."""
    names = {}
    for path in tracked(*(folder + "/*.py" for folder in PYTHON_FOLDERS)):
        with open(os.path.join(REPO, path)) as source:
            tree = ast.parse(source.read(), path)
        for node in ast.walk(tree):
            first = None
            if isinstance(node, (ast.List, ast.Tuple)) and node.elts:
                first = node.elts[0]
                # sh -c TEXT: the commands in the text.
                texts = [constant_text(e) for e in node.elts]
                for option, text in zip(texts, texts[1:]):
                    if option == "-c" and text and "sh" in texts:
                        for word in shell_commands(text):
                            names.setdefault(word, path)
            elif isinstance(node, ast.Call) and node.args:
                first = node.args[0]
            if constant_text(first):
                names.setdefault(constant_text(first).split(" ")[0], path)
    for path in tracked(*(folder + "/*.cpp" for folder in PROGRAM_FOLDERS), *(folder + "/*.h" for folder in PROGRAM_FOLDERS)):
        with open(os.path.join(REPO, path)) as source:
            for match in re.finditer(r"(?:\(|=)\s*\(?\s*(?:QStringLiteral\(\s*)?\"([A-Za-z/][\w./+-]*)[ \"]", source.read()):
                names.setdefault(match[1], path)
    for path in list(SCRIPTS) + tracked("tests/*.sh"):
        with open(os.path.join(REPO, path)) as source:
            for word in shell_commands(source.read()):
                names.setdefault(word, path)
    builtins = set(run(["bash", "-c", "compgen -b -k"], check=True).stdout.split())
    programs = {}
    for name, path in names.items():
        # The tree's own programs are named by a path in it; a word in
        # capitals is a constant or an HTTP method (libwww-perl's GET).
        if not re.fullmatch(r"/[\w./+-]+|[A-Za-z][\w.+-]*", name) or name in builtins or name.isupper():
            continue
        where = name if name.startswith("/") else shutil.which(name, path=CLEAN_PATH)
        # A word that is no program here is a text, not a command.
        if where and os.path.isfile(where) and os.access(where, os.X_OK) and not where.startswith(REPO):
            programs[where] = "program " + name + " (" + path + ")"
    return programs


def owners(paths):
    """The package of each path; dpkg knows a file by the name its package
    ships, which on a merged /usr may be the /bin or /lib alias."""
    def aliases(path):
        names = [path, os.path.realpath(path)]
        for name in list(names):
            for merged, alias in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"), ("/usr/lib/", "/lib/")):
                if name.startswith(merged):
                    names.append(alias + name[len(merged):])
                elif name.startswith(alias):
                    names.append(merged + name[len(alias):])
        return names
    candidates = {path: aliases(path) for path in paths}
    asked = sorted({name for names in candidates.values() for name in names})
    known = {}
    for line in run(["dpkg", "-S", *asked]).stdout.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        packages, name = line.split(": ", 1)
        known[name] = [p.strip().split(":")[0] for p in packages.split(",")]
    return {path: next((known[name] for name in names if name in known), None) for path, names in candidates.items()}


def main():
    listed, closure = package_closure()
    # What the sanitizer runs add: a test that uses it skips without it.
    _, with_dev = package_closure("--dev")
    needed = cmake_found_files()
    cmake_files = len(needed)
    modules = imported_modules()
    files = module_files(modules)
    programs = started_programs()
    if "--show" in sys.argv:
        for path, why in sorted(programs.items()):
            print(why, path)
        for name, where in sorted(files.items()):
            print("Python module", name, where)
    missing = []
    notes = []
    for name, where in files.items():
        if where is None:
            missing.append("Python module %s (%s): Debian's python3 does not find it here" % (name, modules[name]))
        elif where != "built-in":
            needed.setdefault(where, "Python module %s (%s)" % (name, modules[name]))
    for path, why in programs.items():
        needed.setdefault(path, why)
    for path, packages in sorted(owners(needed).items()):
        if packages is None:
            missing.append("%s: %s belongs to no Debian package" % (needed[path], path))
        elif not closure.intersection(packages) and with_dev.intersection(packages):
            notes.append("%s: %s is in %s, which only the --dev list brings: in a fresh root its test skips" %
                         (needed[path], path, " or ".join(packages)))
        elif not closure.intersection(packages):
            missing.append("%s: %s is in %s, which the install list does not bring" % (needed[path], path,
                                                                                        " or ".join(packages)))
    for line in notes:
        print("install-list-check: note: " + line)
    if missing:
        print("install-list-check: scripts/install-deps.sh misses what a fresh Debian 12 needs:", file=sys.stderr)
        for line in missing:
            print("  " + line, file=sys.stderr)
        sys.exit(1)
    print("Install list: %d packages, %d with their dependencies and a minimal root; covers %d files CMake found, "
          "%d Python modules and %d programs" % (len(listed), len(closure), cmake_files, len(modules), len(programs)))


if __name__ == "__main__":
    main()
