#!/usr/bin/env python3
"""Checks the tree's layers: reads every quoted include of the sources and
fails when one runs from a lower layer to a higher one, when one is not a
path from the checkout's root, when a helper function is defined twice
with the same body (a copy instead of a shared helper), or when a source
includes <latch>, <barrier> or <semaphore>: this toolchain's library waits
for those on a pool that can miss a wake-up and leave a thread waiting for
good (a count under a mutex does the same job).

Layers, lowest first (a folder may include its own layer and those below):
  foundation/                 the ground floor
  kits/                       our platform kits: the foundation only
  ipc/                        messaging over the foundation
  common/                     install reporting, probes and diagnosis services
  src/config/                 the installer's configuration record
  src/ (the rest)             the installer core: jobs, tools, shell integration
  src/wrapper/                the front-ends
  src/boot/, src/main.cpp     start-up and the entry, which wire everything
report/ stands alone: it includes only itself, and the layers from common/
up use it. resources/ holds the resource
ids every layer but report/ may read. Test code (a tests/ folder) belongs to
the layer of the code it tests and may also use the shared test support of
the top tests/ folder and the test helpers of lower layers.

    scripts/check-layers.py [--root DIR]
    scripts/check-layers.py --self-test   shows that it refuses what it must
"""
import argparse
import collections
import pathlib
import re
import subprocess
import sys

SOURCES = ('.c', '.cpp', '.h', '.inc')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LOST_WAKEUP_HEADERS = re.compile(r'^\s*#\s*include\s+<(latch|barrier|semaphore)>', re.M)

# (path prefix, layer name, rank); the longest matching prefix wins.
LAYERS = [
    ('resources/', 'resources', 0),
    ('foundation/', 'foundation', 1),
    ('kits/', 'kits', 1),
    ('ipc/', 'ipc', 2),
    ('common/', 'common', 3),
    ('src/config/', 'config', 4),
    ('src/', 'core', 5),
    ('src/wrapper/', 'front-ends', 6),
    ('src/boot/', 'start-up', 7),
    ('src/main.cpp', 'start-up', 7),
    ('src/system_dll_search.cpp', 'start-up', 7),
    ('src/tests/', 'installer tests', 7),
    ('tests/', 'test support', 8),
]
# The lowest rank that may use the reporting library.
REPORT_USERS = 3
# Layers that may use only the named ones, whatever their rank.
ONLY = {
    'foundation': {'foundation', 'resources'},
    'kits': {'foundation', 'kits', 'resources'},
    'report': {'report'},
}


def layer_of(path):
    if path.startswith('report/'):
        return 'report', -1
    best = None
    for prefix, name, rank in LAYERS:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, name, rank)
    return (best[1], best[2]) if best else (None, None)


def is_test(path):
    return path.startswith('tests/') or '/tests/' in path or '/bench/' in path


def allowed(source, target):
    """None when `source` may include `target`, else the reason it may not."""
    source_layer, source_rank = layer_of(source)
    target_layer, target_rank = layer_of(target)
    if source_layer is None or target_layer is None:
        return None
    if is_test(target) and not is_test(source):
        return f'product code ({source_layer}) includes test code'
    if target.startswith('tests/'):
        return None  # the shared test support, for test code
    if source_layer in ONLY:
        if target_layer in ONLY[source_layer]:
            return None
        return f'{source_layer} may use only {", ".join(sorted(ONLY[source_layer]))}, not {target_layer}'
    if target_layer == 'report':
        # The stand-alone library, for the reporting and what is above it.
        return None if source_rank >= REPORT_USERS else f'{source_layer} includes the reporting library'
    if target_rank > source_rank:
        return f'{source_layer} (rank {source_rank}) includes {target_layer} (rank {target_rank})'
    return None


def tracked_files(root):
    out = subprocess.run(['git', 'ls-files', '--cached', '--others', '--exclude-standard'], cwd=root,
                         check=True, capture_output=True, text=True).stdout
    # A file in a merge shows once per side: each is listed once.
    return [line for line in dict.fromkeys(out.splitlines()) if (root / line).is_file()]


def include_problems(root, files):
    file_set = set(files)
    top_folders = {f.split('/')[0] for f in files if '/' in f}
    problems = []
    for path in files:
        if not path.endswith(SOURCES) or path.startswith('scripts/7za/'):
            continue
        text = (root / path).read_text(encoding='utf-8', errors='replace')
        for number, line in enumerate(text.splitlines(), 1):
            if LOST_WAKEUP_HEADERS.match(line):
                problems.append(f'{path}:{number}: {line.strip()}: its waits can miss a wake-up here')
                continue
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target not in file_set and target.split('/')[0] not in top_folders:
                problems.append(f'{path}:{number}: "{target}" is not a path from the checkout\'s root')
                continue
            reason = allowed(path, target)
            if reason:
                problems.append(f'{path}:{number}: "{target}": {reason}')
    return problems


# A function defined at file scope: its head starts in the first column and
# its body ends with a closing brace in the first column.
FUNCTION = re.compile(r'^(?!namespace|struct|class|enum|union|static_assert|#)[A-Za-z_][^;{}()]*?\b([A-Za-z_]\w*)'
                      r'\(([^;{}]*)\)[^;{}]*\{\n(.*?)^\}', re.M | re.S)


def copied_helpers(root, files):
    bodies = collections.defaultdict(list)
    for path in files:
        if not path.endswith(('.cpp', '.c')) or is_test(path) or path.startswith('scripts/7za/'):
            continue
        text = (root / path).read_text(encoding='utf-8', errors='replace')
        for match in FUNCTION.finditer(text):
            name, params, body = match.group(1), match.group(2), match.group(3)
            normalized = ' '.join((params + '{' + body).split())
            if normalized.count(';') < 1:
                continue
            bodies[(name, normalized)].append(f'{path}:{text.count(chr(10), 0, match.start()) + 1}')
    return [f'{name} is defined the same way in {", ".join(places)}'
            for (name, _), places in sorted(bodies.items()) if len({p.split(":")[0] for p in places}) > 1]


def self_test():
    """The rules against a table of includes, and the copy finder against a
    small tree of its own; 0 when every case comes out as it must."""
    import tempfile
    cases = [
        ('foundation/a.cpp', 'foundation/b.h', True),
        ('foundation/a.cpp', 'src/config/global_config.h', False),
        ('foundation/http/a.cpp', 'common/report/reporter.h', False),
        ('foundation/local_tables/a.cpp', 'report/trovel_client.h', False),
        ('foundation/a.cpp', 'kits/cmdline/cmdline.h', False),
        ('foundation/tests/a_test.cpp', 'tests/support/process_runner.h', True),
        ('foundation/a.cpp', 'tests/support/process_runner.h', False),
        ('kits/downloader/a.cpp', 'foundation/logger.h', True),
        ('kits/downloader/a.cpp', 'ipc/ipc_client.h', False),
        ('ipc/a.cpp', 'foundation/logger.h', True),
        ('ipc/a.cpp', 'src/impl/install.h', False),
        ('common/report/a.cpp', 'report/trovel_client.h', True),
        ('common/report/a.cpp', 'src/config/global_config.h', False),
        ('report/a.cpp', 'report/wire/wire_types.h', True),
        ('report/a.cpp', 'foundation/logger.h', False),
        ('report/tests/a_test.cpp', 'tests/services/test_services.h', True),
        ('src/config/a.cpp', 'src/impl/install.h', False),
        ('src/impl/a.cpp', 'src/config/global_config.h', True),
        ('src/impl/a.cpp', 'src/wrapper/install_wrapper.h', False),
        ('src/wrapper/a.cpp', 'src/impl/install.h', True),
        ('src/boot/a.cpp', 'src/wrapper/install_wrapper.h', True),
        ('src/main.cpp', 'src/boot/initialize.h', True),
        ('src/tests/a_test.cpp', 'src/boot/config_sources.h', True),
    ]
    failures = 0
    for source, target, expected in cases:
        if (allowed(source, target) is None) != expected:
            failures += 1
            print(f'self-test: {source} -> {target} should be {"allowed" if expected else "refused"}')
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        helper = 'int Twice(int value) {\n  const int twice = value * 2;\n  return twice;\n}\n'
        for name in ('src/a.cpp', 'src/b.cpp'):
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text('#include "missing.h"\n' + helper if name == 'src/a.cpp' else helper)
        (root / 'src/c.cpp').write_text('#include <latch>\n')
        subprocess.run(['git', 'init', '-q', str(root)], check=True)
        files = tracked_files(root)
        if len(copied_helpers(root, files)) != 1:
            failures += 1
            print('self-test: the copied helper was not found')
        problems = include_problems(root, files)
        if not any('"missing.h"' in p for p in problems):
            failures += 1
            print('self-test: an include that is not a root path was not refused')
        if not any('<latch>' in p for p in problems):
            failures += 1
            print('self-test: <latch> was not refused')
    print(f'{len(cases) + 3 - failures} passed, {failures} failed')
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--root', type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument('--self-test', action='store_true', help='check the checker against known cases')
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    root = args.root.resolve()
    files = tracked_files(root)
    problems = include_problems(root, files) + copied_helpers(root, files)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} layering problems in {len(files)} files')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
