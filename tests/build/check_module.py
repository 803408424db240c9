#!/usr/bin/env python3
"""Checks the interface of a built module.

pe:  the Windows module exports exactly ENTRYPOINT, undecorated, is built for the expected
     machine, and imports (directly or delay-loaded) only DLLs that ship with Windows.
elf: the native module's dynamic symbol table defines ENTRYPOINT and nothing else.

Standard library only. Exit status 0 when every check holds.
"""
import argparse
import struct
import subprocess
import sys

EXPORT = "ENTRYPOINT"

# DLLs every Windows installation has. A mingw runtime DLL (libstdc++, libgcc_s,
# libwinpthread) missing here makes LoadLibrary fail with 126 on a user's machine.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll", "msvcrt.dll",
    "comctl32.dll", "comdlg32.dll", "ole32.dll", "oleaut32.dll", "shlwapi.dll", "uxtheme.dll",
    "version.dll", "winmm.dll", "msimg32.dll", "ntdll.dll", "ucrtbase.dll", "rpcrt4.dll",
    "bcrypt.dll", "crypt32.dll", "ws2_32.dll", "imm32.dll", "winspool.drv", "dwmapi.dll",
}
SYSTEM_PREFIXES = ("api-ms-win-",)

MACHINES = {"i686": 0x14C, "x86_64": 0x8664}


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsections, _, _, _, optsize, self.characteristics = \
            struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic == 0x10B:
            dirs = opt + 96
        elif magic == 0x20B:
            dirs = opt + 112
        else:
            raise ValueError("unknown optional header magic %#x" % magic)
        count = struct.unpack_from("<I", data, dirs - 4)[0]
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(count)]
        self.sections = []
        sec = opt + optsize
        for i in range(nsections):
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, sec + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise ValueError("RVA %#x outside every section" % rva)

    def cstring(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii", "replace")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def exports(self):
        rva, size = self.directory(0)
        if not rva:
            return [], 0
        o = self.offset(rva)
        nfuncs, nnames, _, names_rva = struct.unpack_from("<IIII", self.data, o + 20)
        names = []
        table = self.offset(names_rva) if nnames else 0
        for i in range(nnames):
            names.append(self.cstring(struct.unpack_from("<I", self.data, table + 4 * i)[0]))
        return names, nfuncs

    def imports(self):
        found = []
        rva, _ = self.directory(1)
        if rva:
            o = self.offset(rva)
            while True:
                desc = struct.unpack_from("<IIIII", self.data, o)
                if not any(desc):
                    break
                found.append(self.cstring(desc[3]))
                o += 20
        rva, _ = self.directory(13)
        if rva:
            o = self.offset(rva)
            while True:
                desc = struct.unpack_from("<8I", self.data, o)
                if not any(desc):
                    break
                found.append(self.cstring(desc[1]) + " (delay-loaded)")
                o += 32
        return found


def check_pe(path, machine):
    with open(path, "rb") as f:
        image = PeImage(f.read())
    problems = []
    if machine and image.machine != MACHINES[machine]:
        problems.append("machine %#x, expected %#x (%s)" % (image.machine, MACHINES[machine], machine))
    if not image.characteristics & 0x2000:
        problems.append("not a DLL (characteristics %#x)" % image.characteristics)
    names, nfuncs = image.exports()
    if names != [EXPORT] or nfuncs != 1:
        problems.append("exports %s (%d functions), expected exactly [%s]" % (names, nfuncs, EXPORT))
    imports = image.imports()
    for dll in imports:
        name = dll.split(" ")[0].lower()
        if name not in SYSTEM_DLLS and not name.startswith(SYSTEM_PREFIXES):
            problems.append("imports %s, which is not a Windows system DLL" % dll)
    print("%s: exports %s; imports %s" % (path, names, ", ".join(imports) or "nothing"))
    return problems


def check_elf(path, nm):
    out = subprocess.run([nm, "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    print("%s: defines %s" % (path, symbols))
    if symbols != [EXPORT]:
        return ["dynamic symbols %s, expected exactly [%s]" % (symbols, EXPORT)]
    kind = [line.split()[-2] for line in out.splitlines() if line.strip()][0]
    if kind != "T":
        return ["%s is of kind %s, expected a text symbol" % (EXPORT, kind)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("format", choices=["pe", "elf"])
    parser.add_argument("module")
    parser.add_argument("--machine", choices=sorted(MACHINES))
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args()
    try:
        problems = check_pe(args.module, args.machine) if args.format == "pe" \
            else check_elf(args.module, args.nm)
    except (OSError, ValueError, struct.error, subprocess.CalledProcessError) as err:
        problems = [str(err)]
    for p in problems:
        print("FAIL: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
