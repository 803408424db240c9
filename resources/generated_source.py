"""The command line both resource generators share: --source FILE --out FILE.

The output is written only when its text changes, so that an unchanged fact does not make
the resources compile again. Standard library only.
"""
import argparse
import os
import sys


def generate(description, source_help, make_text):
    """Runs make_text(source path) -> text and writes it to --out; the exit status."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--source", required=True, help=source_help)
    parser.add_argument("--out", required=True, help="the file to write")
    args = parser.parse_args()
    try:
        text = make_text(args.source)
    except (OSError, ValueError) as e:
        print("%s: %s" % (os.path.basename(sys.argv[0]), e), file=sys.stderr)
        return 1
    try:
        if open(args.out, encoding="utf-8").read() == text:
            return 0
    except OSError:
        pass
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0
