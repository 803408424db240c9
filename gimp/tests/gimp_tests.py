#!/usr/bin/env python3
"""GIMP runs of plug-in-lumadrift against `lumadrift apply`, one group of cases per call.

Every GIMP start gets a private profile in a fresh folder (HOME, the XDG folders and
GIMP2_DIRECTORY inside it, the profile folder not made beforehand so GIMP sets it up), a
plug-in path holding only this plug-in, file-png and script-fu, no display unless the case
opens the dialog, and a timeout. A batch prints BATCH-OK only when every call in it
succeeded: GIMP's exit status is always 0 and a failed call would otherwise hang it.

With --gimp 3 the same cases run in GIMP 3 inside the Debian 13 root (--root names
scripts/gimp3-root.sh, which runs a command there with the work and source folders at their
own paths): its batch language differs a little (file calls, drawables as a vector, named
arguments, --quit), so the Scheme of every case comes from a dialect of the version.

usage: gimp_tests.py GROUP --plugin-dir D --cli LUMADRIFT --tool IMAGETOOL --data DIR --work DIR
                     [--gimp 3 --root SCRIPT]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


class Dialect:
    """How one GIMP version spells the steps of a case in Script-Fu."""

    def __init__(self, version):
        self.version = version
        if version == 3:
            self.system_plugins = "/usr/lib/x86_64-linux-gnu/gimp/3.0/plug-ins"
            self.console = ["gimp-console-3.0", "-i", "-d", "-f", "--quit",
                            "--batch-interpreter=plug-in-script-fu-eval"]
            self.profile_variable = "GIMP3_DIRECTORY"
            self.plugin_name = "lumadrift-gimp3"
            self.load = ("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE %(i)s)))"
                         " (drw (vector-ref (car (gimp-image-get-selected-drawables img)) 0)))")
            # Colour under alpha 0 is kept, as 2.10 keeps it and the command-line host does.
            self.save = "(file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file %(o)s #:save-transparent TRUE)"
        else:
            self.system_plugins = "/usr/lib/gimp/2.0/plug-ins"
            self.console = ["gimp-console-2.10", "-i", "-d", "-f"]
            self.profile_variable = "GIMP2_DIRECTORY"
            self.plugin_name = "lumadrift-gimp"
            self.load = "(let* ((img (car (file-png-load 1 %(i)s %(i)s))) (drw (car (gimp-image-get-active-drawable img))))"
            self.save = "(file-png-save 1 img (car (gimp-image-get-active-drawable img)) %(o)s %(o)s 0 9 0 0 0 0 0)"

    def call(self, mode, drawables, text):
        """plug-in-lumadrift on the image `img` and the Scheme expressions `drawables`."""
        if self.version == 3:
            return ("(plug-in-lumadrift #:run-mode %s #:image img #:drawables (vector %s) #:settings %s)" %
                    (mode, " ".join(drawables), scheme_string(text)))
        assert len(drawables) == 1
        return "(plug-in-lumadrift %s img %s %s)" % (mode, drawables[0], scheme_string(text))


DIALECT = Dialect(2)

# Settings texts in the preset format, as a user would pass them; the first is empty (the
# defaults on a fresh profile).
SETTINGS = [
    "",
    "ShadowAmount=30;\nShSharpAmount=100;\n",
    "DynamicEnable=1;ShadowAmount=45;ShadowLevel=250;HilightAmount=25;HilightClip=1.5;AutoColor=1;"
    "Gamma=-40;Saturation=12;Monochromatic=0;SharpMethod=1;HiSharpAmount=220;HiSharpRadius=2.5;"
    "ShSharpAmount=150;SmoothAmount=60;SmoothRadius=3.0;",
]


class Failure(Exception):
    pass


def scheme_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


class Gimp:
    def __init__(self, args, work):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="gimp-", dir=work)
        plugins = os.path.join(self.root, "plug-ins")
        os.makedirs(plugins)
        os.symlink(os.path.abspath(args.plugin_dir), os.path.join(plugins, DIALECT.plugin_name))
        for p in ("file-png", "script-fu"):
            os.symlink(os.path.join(DIALECT.system_plugins, p), os.path.join(plugins, p))
        self.gimprc = os.path.join(self.root, "gimprc")
        with open(self.gimprc, "w") as f:
            f.write('(plug-in-path "%s")\n' % plugins)
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.root,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            DIALECT.profile_variable: os.path.join(self.root, "profile"),
        }

    def command(self, script, env):
        """GIMP's console on `script` with `env`: here, or inside the root for GIMP 3."""
        cmd = DIALECT.console + ["-g", self.gimprc, "-b", script]
        if DIALECT.version == 3:
            binds = ["--bind", self.args.work, "--bind", self.args.source, "--bind", self.args.plugin_dir]
            if os.path.isdir("/tmp/.X11-unix"):
                binds += ["--bind", "/tmp/.X11-unix"]
            return [self.args.root, "run"] + binds + ["--", "env"] + ["%s=%s" % kv for kv in env.items()] + \
                ["sh", "-c", 'cd "$HOME" && exec "$@"', "gimp"] + cmd
        return cmd

    def path(self, name):
        return os.path.join(self.root, name)

    def batch(self, body, display=None, timeout=120, extra_env=None, expect_ok=True):
        script = ("(catch (begin (gimp-message \"BATCH-FAILED\") (gimp-quit 0)) (begin %s "
                  "(gimp-message \"BATCH-OK\") (gimp-quit 0)))" % body)
        env = dict(self.env)
        if display:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        started = time.monotonic()
        p = subprocess.run(["timeout", "-k", "5", str(timeout)] + self.command(script, env),
                           cwd=self.root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, errors="replace")
        out = p.stdout
        print("gimp batch: %.1f s, exit %d" % (time.monotonic() - started, p.returncode))
        if p.returncode in (124, 137):
            raise Failure("GIMP did not finish within %d s:\n%s" % (timeout, out))
        if expect_ok and "BATCH-OK" not in out:
            raise Failure("the batch failed:\n" + out)
        return out


def run(cmd, **kw):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    return p.returncode, p.stdout


def tool(args, *params):
    return run([args.tool] + [str(p) for p in params])


def reference(args, gimp, src, out, text, name):
    preset = gimp.path(name + ".ldp")
    with open(preset, "w") as f:
        f.write(text)
    rc, log = run([args.cli, "apply", src, out, "--preset", preset, "--quiet", "--overwrite"])
    if rc != 0:
        raise Failure("lumadrift apply %s: %s" % (src, log))


def fixture(args, gimp, name, w, h, bits, alpha, source="coffee.png"):
    out = gimp.path(name + ".png")
    rc, log = tool(args, "fixture", os.path.join(args.data, source), out, w, h, bits, 1 if alpha else 0)
    if rc != 0:
        raise Failure("fixture %s: %s" % (name, log))
    return out


def load(path):
    return DIALECT.load % {"i": scheme_string(path)}


def save(path):
    return DIALECT.save % {"o": scheme_string(path)}


def filter_call(text, drawables=("drw",)):
    return DIALECT.call("RUN-NONINTERACTIVE", drawables, text)


def group_batch(args, work):
    """8 and 16-bit RGB, RGBA and grey, each settings text: GIMP's file = lumadrift apply's."""
    gimp = Gimp(args, work)
    kinds = [("rgb8", 8, False, False), ("rgba8", 8, True, False), ("rgb16", 16, False, False),
             ("rgba16", 16, True, False), ("grey8", 8, False, True), ("greya16", 16, True, True)]
    body, checks = [], []
    last = ""  # an empty text runs with the settings of the run before
    for kind, bits, alpha, grey in kinds:
        src = fixture(args, gimp, kind, 64, 48, bits, alpha)
        for n, text in enumerate(SETTINGS):
            out, ref, given = (gimp.path("%s-%d-%s.png" % (kind, n, w)) for w in ("gimp", "cli", "in"))
            step = load(src)
            if grey:
                # The grey input as GIMP holds it is what the command-line host gets.
                step += "(gimp-image-convert-grayscale img)" + save(given)
            step += filter_call(text) + save(out) + "(gimp-image-delete img))"
            body.append(step)
            checks.append((kind, n, given if grey else src, out, ref, text or last))
            last = text or last
    # An empty text after a run with settings: the last values, not the defaults.
    src = gimp.path("rgb16.png")
    last = gimp.path("last-gimp.png")
    body.append(load(src) + filter_call(SETTINGS[2]) + filter_call("") +
                save(last) + "(gimp-image-delete img))")
    gimp.batch(" ".join(body))
    failures = []
    for kind, n, given, out, ref, text in checks:
        reference(args, gimp, given, ref, text, "%s-%d" % (kind, n))
        rc, log = tool(args, "same", out, ref)
        print("%-8s settings %d: %s" % (kind, n, "identical" if rc == 0 else log.strip()))
        if rc != 0:
            failures.append("%s with settings %d" % (kind, n))
        if text and tool(args, "same", out, given)[0] == 0:
            failures.append("%s with settings %d: nothing changed" % (kind, n))
    # Twice the same settings: the reference is the module run twice.
    once = gimp.path("last-once.png")
    twice = gimp.path("last-cli.png")
    reference(args, gimp, src, once, SETTINGS[2], "last-1")
    reference(args, gimp, once, twice, SETTINGS[2], "last-2")
    rc, log = tool(args, "same", last, twice)
    print("last values: %s" % ("identical" if rc == 0 else log.strip()))
    if rc != 0:
        failures.append("an empty settings text did not repeat the last values")
    if failures:
        raise Failure("; ".join(failures))


# A feathered edge: GIMP's feather radius, and how far from the rectangle's edge the selection
# stays short of full (16-bit results show the tail of its blur that far in).
FEATHER = 4
FEATHER_REACH = 2 * FEATHER


def group_selection(args, work):
    """A rectangle, an ellipse and a feathered rectangle: outside untouched, where the selection
    is full the module's result on the selection's bounds."""
    gimp = Gimp(args, work)
    x, y, w, h = 10, 8, 40, 30
    body, checks = [], []
    for kind, bits in (("rgb8", 8), ("rgba16", 16)):
        src = fixture(args, gimp, kind, 64, 48, bits, kind.startswith("rgba"))
        for shape, proc, feather in (("rect", "gimp-image-select-rectangle", 0),
                                     ("ellipse", "gimp-image-select-ellipse", 0),
                                     ("feathered", "gimp-image-select-rectangle", FEATHER)):
            out = gimp.path("%s-%s.png" % (kind, shape))
            # The bounds a feathered selection reaches are GIMP's to choose: the batch says them.
            body.append(load(src) + "(%s img CHANNEL-OP-REPLACE %d %d %d %d)" % (proc, x, y, w, h) +
                        ("(gimp-selection-feather img %d)" % feather if feather else "") +
                        "(let* ((b (gimp-selection-bounds img))) (gimp-message (string-append \"BOUNDS %s-%s \" "
                        "(number->string (cadr b)) \" \" (number->string (caddr b)) \" \" (number->string (cadddr b)) "
                        "\" \" (number->string (car (cddddr b))))))" % (kind, shape) +
                        filter_call(SETTINGS[1]) + save(out) + "(gimp-image-delete img))")
            checks.append((kind, shape, src, out))
    log = gimp.batch(" ".join(body))
    bounds = {m.group(1): tuple(int(float(v)) for v in m.group(2, 3, 4, 5))
              for m in re.finditer(r"BOUNDS (\S+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+)", log)}
    failures = []
    for kind, shape, src, out in checks:
        x1, y1, x2, y2 = bounds.get("%s-%s" % (kind, shape), (x, y, x + w, y + h))
        block, ref = gimp.path("%s-%s-block.png" % (kind, shape)), gimp.path("%s-%s-block-cli.png" % (kind, shape))
        tool(args, "crop", src, x1, y1, x2 - x1, y2 - y1, block)
        reference(args, gimp, block, ref, SETTINGS[1], "%s-%s-block" % (kind, shape))
        extra = [FEATHER_REACH, x1, y1] if shape == "feathered" else []
        rc, log = tool(args, "selection", out, src, ref, x, y, w, h, "rect" if shape == "feathered" else shape, *extra)
        print("%-7s %-9s bounds %d,%d-%d,%d: %s" % (kind, shape, x1, y1, x2, y2, log.strip()))
        if rc != 0:
            failures.append("%s %s" % (kind, shape))
    if failures:
        raise Failure("; ".join(failures))


def group_small(args, work):
    """A 5 x 5 image: a message naming the size limit, the image unchanged, GIMP still running."""
    gimp = Gimp(args, work)
    src = fixture(args, gimp, "small", 5, 5, 8, False)
    out = gimp.path("small-gimp.png")
    body = (load(src) +
            "(catch (gimp-message \"FILTER-REFUSED\") %s)" % filter_call(SETTINGS[1]) +
            save(out) + "(gimp-image-delete img))")
    log = gimp.batch(body)
    if "FILTER-REFUSED" not in log:
        raise Failure("the filter did not fail on a 5 x 5 image:\n" + log)
    if not re.search(r"at least 6 x 6 pixels; the area to filter is 5 x 5", log):
        raise Failure("no message naming the size:\n" + log)
    rc, diff = tool(args, "same", out, src)
    if rc != 0:
        raise Failure("the 5 x 5 image changed: " + diff)
    print("5 x 5: refused with the message, image unchanged")


# Per sample of a float layer: the filtered value must be the original one wherever the
# filter left the 16-bit twin's sample alone. Prints counts: kept-ok kept-bad changed.
FLOAT_CHECK = """
(define (bytes-equal? a b n) (let loop ((i 0)) (cond ((= i n) #t) ((= (vector-ref a i) (vector-ref b i)) (loop (+ i 1))) (else #f))))
(define (sample-of px ch size) (let ((v (make-vector size 0))) (let loop ((k 0)) (if (< k size) (begin (vector-set! v k (vector-ref px (+ (* ch size) k))) (loop (+ k 1))))) v))
(define (float-check a0 a1 f0 f1 w h)
  (let ((ok 0) (bad 0) (changed 0))
    (let yl ((y 0)) (if (< y h) (begin
      (let xl ((x 0)) (if (< x w) (begin
        (let* ((pa0 (cadr (gimp-drawable-get-pixel a0 x y))) (pa1 (cadr (gimp-drawable-get-pixel a1 x y)))
               (pf0 (cadr (gimp-drawable-get-pixel f0 x y))) (pf1 (cadr (gimp-drawable-get-pixel f1 x y))))
          (let cl ((c 0)) (if (< c 3) (begin
            (if (bytes-equal? (sample-of pa0 c 2) (sample-of pa1 c 2) 2)
                (if (bytes-equal? (sample-of pf0 c 4) (sample-of pf1 c 4) 4) (set! ok (+ ok 1)) (set! bad (+ bad 1)))
                (set! changed (+ changed 1)))
            (cl (+ c 1))))))
        (xl (+ x 1)))))
      (yl (+ y 1)))))
    (gimp-message (string-append "FLOAT-COUNTS " (number->string ok) " " (number->string bad) " " (number->string changed)))))
"""


FLOAT_SETTINGS = "DynamicEnable=0;SmoothAmount=100;SmoothThreshold=10;"


def group_float(args, work):
    """A blurred 32-bit linear float image keeps every sample the filter did not change, bit for
    bit, although its values do not survive the 16-bit trip."""
    gimp = Gimp(args, work)
    w, h = 24, 18
    src = fixture(args, gimp, "float", w, h, 16, False)
    # F is the float image, A its 16-bit gamma twin (what the filter sees of F); both are
    # filtered alike, and copies of both layers keep the originals.
    body = FLOAT_CHECK + (
        "(let* ((f (car (file-png-load 1 %(i)s %(i)s))))"
        "(gimp-image-convert-precision f PRECISION-FLOAT-LINEAR)"
        "(plug-in-gauss 1 f (car (gimp-image-get-active-drawable f)) 1.5 1.5 0)"
        "(let* ((a (car (gimp-image-duplicate f))))"
        "(gimp-image-convert-precision a PRECISION-U16-GAMMA)"
        "(let* ((a1 (car (gimp-image-get-active-drawable a))) (f1 (car (gimp-image-get-active-drawable f)))"
        "       (a0 (car (gimp-layer-copy a1 FALSE))) (f0 (car (gimp-layer-copy f1 FALSE))))"
        "(gimp-image-insert-layer a a0 0 1) (gimp-image-insert-layer f f0 0 1)"
        "(plug-in-lumadrift 1 a a1 %(t)s) (plug-in-lumadrift 1 f f1 %(t)s)"
        "(float-check a0 a1 f0 f1 %(w)d %(h)d))))") % {"i": scheme_string(src), "t": scheme_string(FLOAT_SETTINGS),
                                                       "w": w, "h": h}
    log = gimp.batch(body, timeout=180)
    m = re.search(r"FLOAT-COUNTS (\d+) (\d+) (\d+)", log)
    if not m:
        raise Failure("no counts:\n" + log)
    ok, bad, changed = map(int, m.groups())
    print("float: %d untouched samples kept, %d not kept, %d changed by the filter" % (ok, bad, changed))
    if bad or not ok or not changed:
        raise Failure("float image: %d untouched samples lost their value (%d kept, %d changed)" % (bad, ok, changed))


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise Failure("Xvfb did not start")
        number += chunk
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def table_keys(source_root):
    """The settings table as the source states it: key -> (min, max, tick, scale, decimals)."""
    text = open(os.path.join(source_root, "settings", "SettingsTable.cpp")).read()
    rows = re.findall(r'\{keys::(\w+), [IR], [-\d.]+, fourCC\("\w+"\), ([-\d.]+), ([-\d.]+), \w+, (\d+), (\d+), (\d+)',
                      text)
    if not rows:
        raise Failure("cannot read the settings table of " + source_root)
    return {k: tuple(float(v) for v in rest) for k, *rest in rows}


def interactive(args, gimp, display, src, out, name, before="", page=0):
    """One interactive run on `src` under Xvfb: the dialog's screenshot (artefacts/NAME.png)
    once its first pass is drawn, then OK (Return); `before`, when given, is run first
    non-interactively, so the dialog opens with its settings as the last values. `page` is
    the page shown. Returns the dialog's report lines; the result is saved to `out`."""
    reportfile = gimp.path(name + "-report.txt")
    prefix = "gimp3-" if DIALECT.version == 3 else "gimp-"
    shot = os.path.join(args.artefacts, prefix + name + ".png")
    os.makedirs(args.artefacts, exist_ok=True)
    body = (load(src) + (filter_call(before) if before else "") + DIALECT.call("RUN-INTERACTIVE", ["drw"], "") +
            save(out) + "(gimp-image-delete img))")
    env = dict(gimp.env, DISPLAY=display, LUMADRIFT_GIMP_DIALOG_REPORT=reportfile,
               LUMADRIFT_GIMP_DIALOG_PAGE=str(page))
    script = ("(catch (begin (gimp-message \"BATCH-FAILED\") (gimp-quit 0)) (begin %s (gimp-message \"BATCH-OK\") "
              "(gimp-quit 0)))" % body)
    batch = subprocess.Popen(
        ["timeout", "-k", "5", "120"] + gimp.command(script, env),
        cwd=gimp.root, env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    deadline = time.monotonic() + 60
    while not (os.path.exists(reportfile) and open(reportfile).read().endswith("ready\n")):
        if time.monotonic() > deadline or batch.poll() is not None:
            batch.kill()
            raise Failure("the dialog did not come up:\n" + (batch.communicate()[0] or ""))
        time.sleep(0.2)
    time.sleep(0.5)  # the preview's redraw after the pass
    rc, log = run(["import", "-display", display, "-window", "root", shot])
    if rc != 0:
        raise Failure("screenshot: " + log)
    print("screenshot: " + shot)
    rc, ids = run(["xdotool", "search", "--onlyvisible", "--name", "^Lumadrift$"], env=env)
    if rc != 0 or not ids.split():
        batch.kill()
        raise Failure("no window named Lumadrift")
    win = ids.split()[0]
    run(["xdotool", "windowfocus", "--sync", win], env=env)
    run(["xdotool", "key", "--window", win, "Return"], env=env)
    try:
        log = batch.communicate(timeout=60)[0]
    except subprocess.TimeoutExpired:
        batch.kill()
        raise Failure("GIMP did not finish after OK")
    if "BATCH-OK" not in log:
        raise Failure("the interactive run failed:\n" + log)
    return open(reportfile).read().split("\n")


SPLIT_SHARPENING = "SharpMethod=1;HiSharpAmount=150;ShSharpAmount=120;"


def group_dialog(args, work):
    """The dialog under Xvfb: a control per key as the table gives it, a preview, OK applies;
    the Sharpness page in both layouts."""
    gimp = Gimp(args, work)
    src = fixture(args, gimp, "dialog", 160, 120, 8, False)
    out, split_out = gimp.path("dialog-gimp.png"), gimp.path("split-gimp.png")
    ref, split_ref = gimp.path("dialog-cli.png"), gimp.path("split-cli.png")
    xvfb, display = start_xvfb()
    try:
        report = interactive(args, gimp, display, src, out, "dialog")
        normal = interactive(args, gimp, display, src, gimp.path("normal-gimp.png"), "dialog-sharpness-normal",
                             page=1)
        split = interactive(args, gimp, display, src, split_out, "dialog-sharpness-split", SPLIT_SHARPENING, 1)
    finally:
        xvfb.terminate()
        xvfb.wait()

    table = table_keys(args.source)
    seen, failures = set(), []
    for line in report:
        parts = line.split()
        if len(parts) < 2 or parts[0] not in table:
            continue
        key, kind = parts[0], parts[1]
        seen.add(key)
        lo, hi, tick, scale, decimals = table[key]
        if tick == 0:
            if kind not in ("check", "choice"):
                failures.append("%s is a %s, not a toggle" % (key, kind))
            continue
        if kind != "slider":
            failures.append("%s is a %s, not a slider" % (key, kind))
            continue
        got = list(map(float, parts[2:7]))
        want = [lo, hi, 1 / scale, tick / scale, decimals]
        if any(abs(g - w) > 1e-9 for g, w in zip(got, want)):
            failures.append("%s: range, step, page, digits %s instead of %s" % (key, got, want))
        # Marks from the minimum on, on the table's ticks, every tick where that is readable,
        # else every few ticks: never more than 11 on a slider, and at least both ends.
        marks, spacing = int(parts[7]), float(parts[8])
        ticks_per_mark = spacing / (tick / scale)
        if (marks > 11 or marks < 2 or abs(ticks_per_mark - round(ticks_per_mark)) > 1e-6 or
                marks != int((hi - lo) / spacing + 1e-9) + 1 or
                (ticks_per_mark > 1 and (hi - lo) * scale / tick + 1 <= 11)):
            failures.append("%s: %d marks every %g" % (key, marks, spacing))
    missing = sorted(set(table) - seen)
    if missing:
        failures.append("no control for " + ", ".join(missing))
    if "pass ok" not in report:
        failures.append("the preview pass failed")
    # The defaults sharpen normally: one group titled "Sharpen", the highlight group hidden;
    # highlight/shadow sharpening shows both groups under their own titles.
    for lines, want in ((normal, ("sharpen-title Sharpen", "highlight-group hidden")),
                        (split, ("sharpen-title Shadow Sharpen", "highlight-group shown"))):
        for line in want:
            if line not in lines:
                failures.append("Sharpness page: no '%s'" % line)
    helps = [line[5:] for line in report if line.startswith("help ")]
    if not helps or not os.path.isfile(helps[0]):
        failures.append("no help page beside the plug-in: %s" % helps)
    # OK with the defaults of a fresh profile: the same as the command line with no settings.
    reference(args, gimp, src, ref, "", "dialog")
    rc, log = tool(args, "same", out, ref)
    if rc != 0:
        failures.append("OK did not give lumadrift apply's result: " + log.strip())
    # The dialog opened on the last values (the call before it): OK applies them once more.
    once = gimp.path("split-once.png")
    reference(args, gimp, src, once, SPLIT_SHARPENING, "split-1")
    reference(args, gimp, once, split_ref, SPLIT_SHARPENING, "split-2")
    rc, log = tool(args, "same", split_out, split_ref)
    if rc != 0:
        failures.append("OK on the last values did not give lumadrift apply's result: " + log.strip())
    print("dialog: %d controls checked against the table" % len(seen))
    if failures:
        raise Failure("; ".join(failures))


def group_drawables(args, work):
    """Two layers filtered in one call (GIMP 3 passes several drawables): each as on its own."""
    gimp = Gimp(args, work)
    first = fixture(args, gimp, "first", 64, 48, 8, False)
    # The top layer is the same fixture inverted, so the two differ; what it holds before the
    # call is saved as the reference's input.
    given, top, bottom = gimp.path("top-in.png"), gimp.path("top-gimp.png"), gimp.path("bottom-gimp.png")
    body = (load(first) + "(let* ((top (car (gimp-file-load-layer RUN-NONINTERACTIVE img %s))))" % scheme_string(first) +
            "(gimp-image-insert-layer img top 0 0) (gimp-drawable-invert top 0)" + save(given) +
            filter_call(SETTINGS[2], ("drw", "top")) + save(top) + "(gimp-image-remove-layer img top)" + save(bottom) +
            ")(gimp-image-delete img))")
    gimp.batch(body)
    failures = []
    for name, src, out in (("bottom", first, bottom), ("top", given, top)):
        ref = gimp.path(name + "-cli.png")
        reference(args, gimp, src, ref, SETTINGS[2], name)
        rc, log = tool(args, "same", out, ref)
        print("%-6s layer: %s" % (name, "identical" if rc == 0 else log.strip()))
        if rc != 0:
            failures.append(name + " layer")
    if failures:
        raise Failure("; ".join(failures))


GROUPS = {"batch": group_batch, "drawables": group_drawables, "selection": group_selection, "small": group_small, "float": group_float,
          "dialog": group_dialog}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("group", choices=sorted(GROUPS))
    ap.add_argument("--plugin-dir", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--artefacts", required=True)
    ap.add_argument("--gimp", type=int, choices=(2, 3), default=2)
    ap.add_argument("--root", help="scripts/gimp3-root.sh, for --gimp 3")
    args = ap.parse_args()
    for name in ("plugin_dir", "cli", "tool", "data", "source", "work", "artefacts", "root"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    global DIALECT
    DIALECT = Dialect(args.gimp)
    os.makedirs(args.work, exist_ok=True)
    work = tempfile.mkdtemp(prefix=args.group + "-", dir=args.work)
    try:
        GROUPS[args.group](args, work)
    except Failure as e:
        print("FAILED: %s" % e)
        print("files kept in " + work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("GIMP-%s-OK" % args.group.upper())
    return 0


if __name__ == "__main__":
    sys.exit(main())
