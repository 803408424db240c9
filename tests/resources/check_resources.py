#!/usr/bin/env python3
"""Reads the resources back out of built lumadrift.8bf modules and compares them with the
bytes hosts expect: the plug-in property list, the scripting terminology, the message strings
and the version block.

    check_resources.py --table settings_table.json MODULE...

The expected bytes are assembled here from a literal description, independently of the .rc
source. The terminology's parameter names, codes and order come from the settings table,
the one place they are stated, as the build's settings_table_json program writes it
(tests/resources/SettingsTableJson.cpp). The PE machine type decides which entry-point
properties a module must carry: 32-bit modules name the entry for i386 hosts only, 64-bit
modules for x86-64 hosts as well. Python standard library only.
"""

import argparse
import json
import struct
import sys

MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664
RT_STRING = 6
RT_VERSION = 16
LANG_EN_US = 1033


# --- PE reading -----------------------------------------------------------------------------

class PeImage:
    """Just enough of a PE file: machine, exports and the resource tree."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsections = struct.unpack_from("<HH", d, pe + 4)
        opt_size = struct.unpack_from("<H", d, pe + 20)[0]
        opt = pe + 24
        magic = struct.unpack_from("<H", d, opt)[0]
        if magic == 0x10B:
            self.pe32plus = False
            ndirs_at, dirs_at = opt + 92, opt + 96
        elif magic == 0x20B:
            self.pe32plus = True
            ndirs_at, dirs_at = opt + 108, opt + 112
        else:
            raise ValueError("unknown optional header magic 0x%x" % magic)
        ndirs = struct.unpack_from("<I", d, ndirs_at)[0]
        self.dirs = [struct.unpack_from("<II", d, dirs_at + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((va, max(vsize, rawsize), rawptr, rawsize))

    def offset(self, rva):
        for va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise ValueError("RVA 0x%x lies in uninitialised data" % rva)
                return rawptr + rva - va
        raise ValueError("RVA 0x%x outside every section" % rva)

    def read(self, rva, size):
        o = self.offset(rva)
        return self.data[o:o + size]

    def exports(self):
        if len(self.dirs) < 1 or self.dirs[0][0] == 0:
            return []
        e = self.offset(self.dirs[0][0])
        count, names_rva = struct.unpack_from("<I", self.data, e + 24)[0], \
            struct.unpack_from("<I", self.data, e + 32)[0]
        names = []
        for i in range(count):
            o = self.offset(struct.unpack_from("<I", self.read(names_rva + 4 * i, 4))[0])
            names.append(self.data[o:self.data.index(b"\0", o)].decode("ascii"))
        return names

    def resources(self):
        """{(type, name, language): bytes}; type and name are ints or upper-case strings."""
        if len(self.dirs) < 3 or self.dirs[2][0] == 0:
            return {}
        base = self.offset(self.dirs[2][0])
        d = self.data

        def label(entry_name):
            if entry_name & 0x80000000:
                o = base + (entry_name & 0x7FFFFFFF)
                n = struct.unpack_from("<H", d, o)[0]
                return d[o + 2:o + 2 + 2 * n].decode("utf-16-le")
            return entry_name

        def entries(o):
            named, ids = struct.unpack_from("<HH", d, o + 12)
            for i in range(named + ids):
                yield struct.unpack_from("<II", d, o + 16 + 8 * i)

        out = {}
        for tname, toff in entries(base):
            for nname, noff in entries(base + (toff & 0x7FFFFFFF)):
                for lang, loff in entries(base + (noff & 0x7FFFFFFF)):
                    if loff & 0x80000000:
                        raise ValueError("resource tree deeper than three levels")
                    rva, size = struct.unpack_from("<II", d, base + loff)
                    out[(label(tname), label(nname), lang)] = self.read(rva, size)
        return out


# --- Expected bytes -------------------------------------------------------------------------

def ostype(code):
    """A four-character code as the host stores it on Windows: a little-endian 32-bit value
    whose most significant byte is the first character."""
    assert len(code) == 4
    return struct.pack("<I", int.from_bytes(code.encode("ascii"), "big"))


def pstr(text):
    raw = text.encode("ascii")
    assert len(raw) < 256
    return bytes([len(raw)]) + raw


def cstr(text):
    return text.encode("ascii") + b"\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def pipl_properties(machine):
    hstm = struct.pack("<I", 0) + ostype("Qorv") + ostype("Qorv") + struct.pack("<H", 16000) \
        + b"\0" * 6
    props = [
        ("kind", ostype("8BFM")),
        ("name", pstr("Lumadrift...")),
        ("catg", pstr("Quorvane")),
        ("vers", struct.pack("<I", 0x00040000)),
        ("wx86", cstr("ENTRYPOINT")),
    ]
    if machine == MACHINE_AMD64:
        props.append(("8664", cstr("ENTRYPOINT")))
    props += [
        ("hstm", hstm),
        # RGB in the first flag byte, 16-bit RGB in the second.
        ("mode", bytes([0x10, 0x10])),
        ("enbl", cstr("in (PSHOP_ImageMode, RGBMode, RGB48Mode)")),
        # Seven filter cases: input matted against white, output as is, blank data and
        # layer mask flags.
        ("fici", bytes([4, 1, 6, 0]) * 7),
    ]
    return [(key, pad4(data)) for key, data in props]


def expected_pipl(machine):
    props = pipl_properties(machine)
    out = struct.pack("<HII", 1, 0, len(props))
    for key, data in props:
        out += ostype("8BIM") + ostype(key) + struct.pack("<II", 0, len(data)) + data
    return out


def expected_aete(parameters):
    out = struct.pack("<HBBHHH", 1, 1, 0, 0, 0, 1)
    out += pstr("Quorvane") + pstr("Enhancement plug-ins") + ostype("Qorv")
    out += struct.pack("<HHH", 1, 1, 1)
    out += pstr("Quorvane Lumadrift") + pstr("Lumadrift plug-in filter")
    out += ostype("Qorv") + ostype("Qorv")
    out += ostype("null") + pstr("") + struct.pack("<H", 0)
    out += ostype("#ImR") + pstr("") + struct.pack("<H", 0x000D)
    out += struct.pack("<H", len(parameters))
    for name, code in parameters:
        out += pstr(name) + ostype(code) + ostype("TEXT") + pstr("") + struct.pack("<H", 0)
    out += struct.pack("<HHH", 0, 0, 0)
    return out


EXPECTED_STRINGS = {
    16990: "An integer is required between ^1 and ^2.",
    16991: "A decimal number is required between ^1 and ^2.",
    16992: "This plug-in requires Adobe Photoshop\u00ae ^1 or later functionality.",
    16993: "This plug-in is incompatible with this version of the host program.",
}

EXPECTED_VERSION_STRINGS = [
    ("Comments", ""),
    ("CompanyName", "Lumadrift"),
    ("FileDescription", "Lumadrift Plug-in"),
    ("FileVersion", "1, 2, 308, 0"),
    ("InternalName", "Lumadrift"),
    ("LegalCopyright", "Copyright (C) Lumadrift. All rights reserved."),
    ("LegalTrademarks", ""),
    ("OriginalFilename", "lumadrift.8bf"),
    ("PrivateBuild", ""),
    ("ProductName", "Lumadrift Plug-in"),
    ("ProductVersion", "1.2"),
    ("SpecialBuild", ""),
]

# VS_FIXEDFILEINFO after its signature and structure version: file version 1.2.308.0,
# product version 1.2.308.0, flags mask, flags, OS (32-bit Windows on NT), type (DLL),
# subtype, date.
EXPECTED_FIXED = (0x00010002, 0x01340000, 0x00010002, 0x01340000,
                  0x3F, 0, 0x40004, 2, 0, 0, 0)


def terminology_from_table(path):
    """[(settings key, code)] in the terminology order of the settings table as JSON."""
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    codes = {s["key"]: s["code"] for s in table["settings"]}
    names = table["terminology"]
    missing = [n for n in names if n not in codes]
    if missing:
        raise ValueError("%s: terminology names without a table entry: %s" % (path, missing))
    bad = [c for c in codes.values() if len(c) != 4 or not c.isascii()]
    if bad:
        raise ValueError("%s: codes that are not four characters: %s" % (path, bad))
    return [(n, codes[n]) for n in names]


# --- Decoding for readable failures ---------------------------------------------------------

def split_pipl(data):
    """[(vendor, key, id, length, data)] or raises on a malformed list."""
    _, _, count = struct.unpack_from("<HII", data, 0)
    o, props = 10, []
    for _ in range(count):
        vendor, key = data[o:o + 4][::-1].decode("latin-1"), data[o + 4:o + 8][::-1].decode("latin-1")
        pid, length = struct.unpack_from("<II", data, o + 8)
        props.append((vendor, key, pid, length, data[o + 16:o + 16 + length]))
        o += 16 + length
    if o != len(data):
        raise ValueError("%d bytes after the last property" % (len(data) - o))
    return props


def string_table(resources):
    """{id: text} of every string table block in U.S. English."""
    out = {}
    for (rtype, name, lang), data in resources.items():
        if rtype != RT_STRING or lang != LANG_EN_US:
            continue
        o = 0
        for i in range(16):
            n = struct.unpack_from("<H", data, o)[0]
            if n:
                out[(name - 1) * 16 + i] = data[o + 2:o + 2 + 2 * n].decode("utf-16-le")
            o += 2 + 2 * n
    return out


def version_node(data, o=0):
    """(key, value bytes, children, end) of one VS_VERSIONINFO-style node at offset o."""
    length, value_len, vtype = struct.unpack_from("<HHH", data, o)
    end = o + length
    k = o + 6
    key_end = k
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[k:key_end].decode("utf-16-le")
    v = (key_end + 2 + 3) & ~3
    vsize = value_len * 2 if vtype == 1 else value_len
    value = data[v:v + vsize]
    c = (v + vsize + 3) & ~3
    children = []
    while c < end:
        child = version_node(data, c)
        children.append(child)
        c = (child[3] + 3) & ~3
    return key, value, children, end


def text_value(raw):
    text = raw.decode("utf-16-le")
    return text[:-1] if text.endswith("\0") else text


# --- Checks ---------------------------------------------------------------------------------

class Checker:
    def __init__(self, module):
        self.module = module
        self.failures = []

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok


def check_pipl(c, resources, machine):
    found = [k for k in resources if k[0] == "PIPL"]
    if not c.expect(found == [("PIPL", 16000, LANG_EN_US)],
                    "PIPL: expected exactly PIPL 16000 in language 1033, found %s" % found):
        return
    data = resources[found[0]]
    want = expected_pipl(machine)
    if data == want:
        return
    try:
        got = split_pipl(data)
    except Exception as e:  # malformed: fall back to the raw comparison below
        c.expect(False, "PIPL: cannot walk the properties (%s)" % e)
        got = []
    want_props = pipl_properties(machine)
    before = len(c.failures)
    c.expect([p[1] for p in got] == [k for k, _ in want_props],
             "PIPL: property order %s, expected %s" % ([p[1] for p in got], [k for k, _ in want_props]))
    for (vendor, key, pid, length, pdata), (wkey, wdata) in zip(got, want_props):
        c.expect((vendor, key, pid, length, pdata) == ("8BIM", wkey, 0, len(wdata), wdata),
                 "PIPL '%s': vendor %s id %d length %d data %s, expected length %d data %s"
                 % (key, vendor, pid, length, pdata.hex(" "), len(wdata), wdata.hex(" ")))
    if len(c.failures) == before:  # the difference lies outside the properties compared
        c.expect(False, "PIPL: bytes differ\n  got      %s\n  expected %s"
                 % (data.hex(" "), want.hex(" ")))


def check_aete(c, resources, parameters):
    found = [k for k in resources if k[0] == "AETE"]
    if not c.expect(found == [("AETE", 16000, LANG_EN_US)],
                    "AETE: expected exactly AETE 16000 in language 1033, found %s" % found):
        return
    names = [n for n, _ in parameters]
    c.expect(len(parameters) == 28 and "Contrast" not in names and "SharpMethod" not in names,
             "AETE: the terminology order names %d parameters %s; expected 28 without Contrast "
             "and SharpMethod" % (len(names), names))
    data, want = resources[found[0]], expected_aete(parameters)
    if data != want:
        at = next((i for i in range(min(len(data), len(want))) if data[i] != want[i]),
                  min(len(data), len(want)))
        c.expect(False, "AETE: bytes differ from offset %d (length %d, expected %d)\n"
                 "  got      ...%s\n  expected ...%s"
                 % (at, len(data), len(want), data[at:at + 48].hex(" "), want[at:at + 48].hex(" ")))


def check_strings(c, resources):
    table = string_table(resources)
    for sid, text in EXPECTED_STRINGS.items():
        c.expect(table.get(sid) == text,
                 "string %d: %r, expected %r" % (sid, table.get(sid), text))


def check_version(c, resources):
    found = [k for k in resources if k[0] == RT_VERSION]
    if not c.expect(found == [(RT_VERSION, 1, LANG_EN_US)],
                    "version: expected one version block 1 in language 1033, found %s" % found):
        return
    key, fixed, children, end = version_node(resources[found[0]])
    c.expect(key == "VS_VERSION_INFO", "version: root key %r" % key)
    if c.expect(len(fixed) == 52, "version: fixed part of %d bytes" % len(fixed)):
        sig, struc, *rest = struct.unpack("<13I", fixed)
        c.expect(sig == 0xFEEF04BD and struc == 0x00010000,
                 "version: fixed part signature 0x%x, structure version 0x%x" % (sig, struc))
        c.expect(tuple(rest) == EXPECTED_FIXED,
                 "version: fixed part %s, expected %s"
                 % ([hex(v) for v in rest], [hex(v) for v in EXPECTED_FIXED]))
    blocks = {k: (v, ch) for k, v, ch, _ in children}
    c.expect(sorted(blocks) == ["StringFileInfo", "VarFileInfo"],
             "version: blocks %s" % sorted(blocks))
    tables = blocks.get("StringFileInfo", (b"", []))[1]
    if c.expect([t[0].upper() for t in tables] == ["041E04B0"],
                "version: string tables %s, expected 041E04B0" % [t[0] for t in tables]):
        strings = [(k, text_value(v)) for k, v, _, _ in tables[0][2]]
        c.expect(strings == EXPECTED_VERSION_STRINGS,
                 "version: strings %s\n  expected %s" % (strings, EXPECTED_VERSION_STRINGS))
    var = blocks.get("VarFileInfo", (b"", []))[1]
    c.expect([(k, v) for k, v, _, _ in var] == [("Translation", struct.pack("<HH", 0x041E, 1200))],
             "version: translation %s" % [(k, v.hex(" ")) for k, v, _, _ in var])


def check_module(path, parameters):
    c = Checker(path)
    try:
        pe = PeImage(path)
        resources = pe.resources()
        exports = pe.exports()
    except (OSError, ValueError, struct.error) as e:
        c.expect(False, "cannot read the module: %s" % e)
        return c
    if not c.expect(pe.machine in (MACHINE_I386, MACHINE_AMD64)
                    and pe.pe32plus == (pe.machine == MACHINE_AMD64),
                    "unexpected machine 0x%x" % pe.machine):
        return c
    # The entry the PiPL names must be the module's export.
    c.expect("ENTRYPOINT" in exports, "ENTRYPOINT is not exported (exports: %s)" % exports)
    check_pipl(c, resources, pe.machine)
    check_aete(c, resources, parameters)
    check_strings(c, resources)
    check_version(c, resources)
    return c


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--table", required=True, help="the settings table as JSON")
    ap.add_argument("modules", nargs="+")
    args = ap.parse_args()

    try:
        parameters = terminology_from_table(args.table)
    except (OSError, ValueError, KeyError, TypeError) as e:
        print("cannot read the terminology order: %s" % e)
        return 1
    failed = 0
    for module in args.modules:
        c = check_module(module, parameters)
        for f in c.failures:
            print("%s: %s" % (module, f))
        print("%s: %s" % (module, "FAILED" if c.failures else "resources as expected"))
        failed += bool(c.failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
