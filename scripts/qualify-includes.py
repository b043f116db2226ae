#!/usr/bin/env python3
"""Rewrites the tree's quoted includes to the one scheme it uses: the path
from the checkout's root ("foundation/logger.h", "src/impl/install.h").

An include that is already such a path stays. Another is looked up among the
tracked files: a file beside the includer first, then a single file whose
path ends with the include, preferring one in the includer's own top folder.
Ambiguous and unknown includes are listed and left alone. Run it after
bringing in code written against folder-relative includes; without --write it
only lists what it would change.

    scripts/qualify-includes.py [--write] [files...]
"""
import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^(\s*#\s*include\s+")([^"]+)(")', re.M)
SOURCES = ('.c', '.cpp', '.h', '.inc', '.rc', '.rc.in', '.h.in')


def tracked_files():
    out = subprocess.run(['git', 'ls-files', '--cached', '--others', '--exclude-standard'], cwd=ROOT,
                         check=True, capture_output=True, text=True).stdout
    # A file in a merge shows once per side: each is listed once.
    return [line for line in dict.fromkeys(out.splitlines()) if (ROOT / line).is_file()]


def resolve(includer, name, files, file_set, top_folders):
    # A root path: a file of the tree, or one the build makes in the same
    # place of the build folder.
    if name in file_set or ('/' in name and name.split('/')[0] in top_folders):
        return name, None
    beside = (pathlib.PurePosixPath(includer).parent / name).as_posix()
    if beside in file_set:
        return beside, None
    candidates = [f for f in files if f.endswith('/' + name)]
    if len(candidates) > 1:
        top = includer.split('/')[0]
        same_top = [f for f in candidates if f.split('/')[0] == top]
        if len(same_top) == 1:
            candidates = same_top
    if len(candidates) > 1:
        # The least nested one: the folders that were include roots lie
        # nearest to the top.
        depth = min(f.count('/') for f in candidates)
        shallow = [f for f in candidates if f.count('/') == depth]
        if len(shallow) == 1:
            candidates = shallow
    if len(candidates) == 1:
        return candidates[0], None
    return None, ('ambiguous: ' + ', '.join(candidates)) if candidates else 'unknown'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--write', action='store_true', help='rewrite the files')
    parser.add_argument('files', nargs='*', help='files to look at (default: every source of the tree)')
    args = parser.parse_args()

    files = tracked_files()
    file_set = set(files)
    top_folders = {f.split('/')[0] for f in files if '/' in f}
    targets = args.files or [f for f in files if f.endswith(SOURCES)]
    problems = 0
    for target in targets:
        rel = pathlib.Path(target).resolve().relative_to(ROOT).as_posix()
        path = ROOT / rel
        text = path.read_text(encoding='utf-8')

        def rewrite(match):
            nonlocal problems
            name = match.group(2)
            found, problem = resolve(rel, name, files, file_set, top_folders)
            if problem:
                problems += 1
                print(f'{rel}: "{name}" {problem}', file=sys.stderr)
                return match.group(0)
            if found != name:
                print(f'{rel}: "{name}" -> "{found}"')
            return match.group(1) + found + match.group(3)

        new_text = INCLUDE.sub(rewrite, text)
        if args.write and new_text != text:
            path.write_text(new_text, encoding='utf-8')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
