#!/usr/bin/env python3
"""Writes the page's layout.js from the dialog's page description.

settings/DialogPages.cpp states, once, the dialog's pages, their groups and the caption of
every control; the Windows pages' labels are written from it (resources/make_captions.py,
whose reader this shares) and the GIMP dialog reads it as C++. The page gets it as a module:

    export const pages = [{title, sections: [{title, normalTitle, items: [[key, caption, offCaption, unit]]}]}]

title null: an untitled group; normalTitle: the group's title while normal sharpening shows it
alone (null: it keeps its title); offCaption null: a check box, else a pair of choices (caption
for value 1); unit null: none, else what the value is read in ("%"). Ranges, ticks and
decimals stay in the settings table, which the module reports. Standard library only.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources"))
from generated_source import generate  # noqa: E402
from make_captions import read_dialog_pages  # noqa: E402


def layout_text(pages_path):
    pages = [{"title": title,
              "sections": [{"title": group_title, "normalTitle": normal_title,
                            "items": [[key, caption, off or None, unit or None] for key, caption, off, unit in items]}
                           for group_title, normal_title, items in groups]}
             for title, groups in read_dialog_pages(pages_path)]
    return ("// Made by web/make_layout.py from settings/DialogPages.cpp; not edited by hand.\n"
            "export const pages = " + json.dumps(pages) + ";\n")


if __name__ == "__main__":
    sys.exit(generate(__doc__.splitlines()[0], "settings/DialogPages.cpp", layout_text))
