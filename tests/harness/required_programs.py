"""The Linux programs the tests and scripts start, and the Debian package of each.

scripts/bootstrap-deps.sh installs every package named here. A harness calls
require() before it starts one of them, so that a machine without it fails
with the program's name and the package to install, not with a bare
"No such file or directory" from deep inside a run.
"""

import importlib.util
import shutil

# Program (or Python module, "python3:<module>") -> Debian package.
PACKAGES = {
    "wine": "wine",
    "wineserver": "wine64",
    "winepath": "wine",
    "Xvfb": "xvfb",
    "7zz": "7zip",
    "openssl": "openssl",
    "curl": "curl",
    "git": "git",
    "bc": "bc",
    "md5sum": "coreutils",
    "python3:PIL": "python3-pil",
}


class MissingProgram(Exception):
    pass


def require(*names):
    """Raises MissingProgram naming each program that is not installed and its package."""
    missing = []
    for name in names:
        if name.startswith("python3:"):
            found = importlib.util.find_spec(name.split(":", 1)[1]) is not None
        else:
            found = shutil.which(name) is not None
        if not found:
            missing.append(f"'{name}' (Debian package {PACKAGES.get(name, '?')})")
    if missing:
        raise MissingProgram("missing " + ", ".join(missing) + ": run scripts/bootstrap-deps.sh, which installs it")
