#!/usr/bin/env python3
"""Writes the scripting terminology's parameter list for lumadrift.rc from the settings table.

The table (settings/SettingsTable.cpp) is the one statement of every key's name, its
four-character code and the order the terminology names them in; this script reads those
three facts out of it and writes the count and one LUMADRIFT_TEXT_PARAMETER line per
parameter (a Pascal string: its length as an octal escape, then the name; the code as a
32-bit number), which lumadrift.rc includes. Standard library only.
"""
import re
import sys

from generated_source import generate


def read_table(path):
    text = open(path, encoding="utf-8").read()
    codes = dict(re.findall(r'\{keys::(\w+),\s*[IR],\s*[^,]+,\s*fourCC\("(.{4})"\)', text))
    order = re.search(r'\bterminology\s*\{(.*?)\};', text, re.S)
    if not codes or not order:
        raise ValueError("%s: no table entries or no terminology order found" % path)
    names = re.findall(r'keys::(\w+)', order.group(1))
    missing = [n for n in names if n not in codes]
    if not names or missing:
        raise ValueError("%s: terminology names without a table entry: %s" % (path, missing or "none found"))
    return [(n, codes[n]) for n in names]


def rc_lines(parameters):
    width = max(len(n) for n, _ in parameters) + 7
    lines = ["    %d,  // parameter count" % len(parameters)]
    for name, code in parameters:
        if len(name) > 255 or not name.isascii():
            raise ValueError("%s: not a Pascal string of ASCII" % name)
        literal = '"\\%03o%s",' % (len(name), name)
        number = "0x%08XL" % int.from_bytes(code.encode("ascii"), "big")
        lines.append("    LUMADRIFT_TEXT_PARAMETER(%s %s),  // '%s'" % (literal.ljust(width), number, code))
    return lines


def terminology_text(table_path):
    text = "// Made by resources/make_terminology.py from the settings table; not edited by hand.\n"
    return text + "\n".join(rc_lines(read_table(table_path))) + "\n"


if __name__ == "__main__":
    sys.exit(generate(__doc__.splitlines()[0], "settings/SettingsTable.cpp", terminology_text))
