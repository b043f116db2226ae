#!/usr/bin/env python3
"""The installer exports the reporting library's ten operations with the
ordinals 1 to 10, in the interface's order, and each export leads to that
operation's code. Reads the export table with objdump -p and the symbols
with nm (mangled and demangled).

usage: installer_exports_test.py <objdump> <nm> <PelloraInstaller.exe>
"""

import re
import subprocess
import sys

EXPECTED = [
    "TrovelDeviceId",
    "InitSDK",
    "PrepareParams",
    "Report",
    "UninitSDK",
    "common_param_getters",
    "common_params",
    "config",
    "set_common_param_getters",
    "set_common_params",
]


def run(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout


def symbol_addresses(nm, exe, demangle):
    """{name: address} of the code symbols."""
    symbols = {}
    for line in run(nm, *(["-C"] if demangle else []), exe).splitlines():
        match = re.match(r"([0-9a-f]+) T (.+)$", line)
        if match:
            symbols[match.group(2)] = int(match.group(1), 16)
    return symbols


def main():
    objdump, nm, exe = sys.argv[1:4]
    table = run(objdump, "-p", exe)
    image_base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", table, re.M).group(1), 16)
    if "The Export Tables" not in table:
        print(f"{exe} has no export table")
        return 1
    exports = table[table.index("The Export Tables"):]
    ordinal_base = int(re.search(r"Ordinal Base\s+(\d+)", exports).group(1))
    rvas = {int(index) + ordinal_base: int(rva, 16)
            for index, rva in re.findall(r"\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA", exports)}
    names = {int(index) + ordinal_base: name
             for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", exports.split("[Ordinal/Name Pointer] Table")[1]
                                           .split("\n\n")[0], re.M)}
    mangled = symbol_addresses(nm, exe, demangle=False)
    demangled_by_address = {address: name for name, address in symbol_addresses(nm, exe, demangle=True).items()}

    failures = []
    if sorted(rvas) != list(range(1, 11)) or sorted(names) != list(range(1, 11)):
        failures.append(f"ordinals {sorted(rvas)} (names {sorted(names)}), expected 1 to 10")
    for ordinal, operation in enumerate(EXPECTED, start=1):
        name = names.get(ordinal)
        if name not in mangled:
            failures.append(f"ordinal {ordinal}: export name {name} is no code symbol of the executable")
            continue
        address = mangled[name]
        demangled = demangled_by_address.get(address, "")
        if not re.match(rf"TrovelClient::{operation}(\[abi:cxx11\])?\(", demangled):
            failures.append(f"ordinal {ordinal}: {demangled or name} is not TrovelClient::{operation}")
        if rvas.get(ordinal) != address - image_base:
            failures.append(f"ordinal {ordinal}: export address {rvas.get(ordinal)} is not that of {operation}")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("ten exports, ordinals 1 to 10: " + ", ".join(EXPECTED))
    return 0


if __name__ == "__main__":
    sys.exit(main())
