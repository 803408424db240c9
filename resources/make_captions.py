#!/usr/bin/env python3
"""Writes the captions of the Windows dialog pages for pages.rc from the page description.

settings/DialogPages.cpp states, once, the dialog's groups and the caption of every control;
the GIMP dialog reads it as C++, and this script writes it as a header of string macros for
the resource compiler, per settings key:

    LUMADRIFT_CAPTION_<key>      the caption, the check box's text or the choice for value 1
    LUMADRIFT_OFF_CAPTION_<key>  the choice for value 0 of a pair
    LUMADRIFT_LABEL_<key>        what the value label holds until the page fills it: the
                                 unit, else "XX"
    LUMADRIFT_TITLE_<key>        the title of the key's group, for keys of a titled group

Standard library only.
"""
import re
import sys

from generated_source import generate

STRING = r'"((?:[^"\\]|\\.)*)"'
TEXT_OR_NULL = r'(?:%s|nullptr)' % STRING


def read_dialog_pages(path):
    """The pages in their order: [(title, [(group title or None, normal-sharpening title or
    None, [(key, caption, off caption or "", unit or "")])])]."""
    text = open(path, encoding="utf-8").read()
    item = re.compile(r'\{keys::(\w+),\s*%s(?:,\s*%s)?(?:,\s*%s)?\}' % (STRING, TEXT_OR_NULL, TEXT_OR_NULL))
    group = re.compile(r'\{(?:%s|nullptr),\s*(\w+)(?:,\s*%s)?\}' % (STRING, STRING))
    items, groups = {}, {}
    for name, body in re.findall(r'std::array<DialogItem,\s*\d+>\s+(\w+)\{\{(.*?)\}\};', text, re.S):
        items[name] = item.findall(body)
    for name, body in re.findall(r'std::array<DialogGroup,\s*\d+>\s+(\w+)\{\{(.*?)\}\};', text, re.S):
        groups[name] = [(title or None, normal or None, items[array]) for title, array, normal in group.findall(body)
                        if array in items]
    pages = []
    for body in re.findall(r'std::array<DialogPage,\s*\d+>\s+\w+\{\{(.*?)\}\};', text, re.S):
        pages += [(title, groups[array]) for title, array, _ in group.findall(body) if array in groups]
    seen = set()
    for _, page_groups in pages:
        for _, _, page_items in page_groups:
            for key, *_ in page_items:
                if key in seen:
                    raise ValueError("%s: %s appears twice" % (path, key))
                seen.add(key)
    if not seen:
        raise ValueError("%s: no dialog items found" % path)
    return pages


def read_pages(path):
    defines = []
    for _, page_groups in read_dialog_pages(path):
        for title, _, page_items in page_groups:
            for key, caption, off, unit in page_items:
                defines.append(("CAPTION", key, caption))
                if off:
                    defines.append(("OFF_CAPTION", key, off))
                defines.append(("LABEL", key, unit or "XX"))
                if title:
                    defines.append(("TITLE", key, title))
    return defines


def captions_text(pages_path):
    text = "// Made by resources/make_captions.py from settings/DialogPages.cpp; not edited by hand.\n"
    text += "#pragma once\n"
    return text + "".join('#define LUMADRIFT_%s_%s "%s"\n' % d for d in read_pages(pages_path))


if __name__ == "__main__":
    sys.exit(generate(__doc__.splitlines()[0], "settings/DialogPages.cpp", captions_text))
