#!/bin/sh
# Turns `lumadrift --help` into the manual page lumadrift(1), so the page never says other
# than the program does. Usage: help-to-man.sh PROGRAM OUTPUT.1
set -eu
prog="$1" out="$2"
version="$("$prog" --version | head -n 1)"
"$prog" --help | awk -v version="$version" '
# Roff reads a backslash as an escape and a leading dot or quote as a request.
function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.\047]/) s = "\\&" s
  return s
}
# The body is held back: NAME comes from the first paragraph but must stand first.
function emit(s) { body = body s "\n" }
/^Usage:$/ { section = "usage"; emit(".SH SYNOPSIS"); emit(".nf"); next }
/^Options:$/ { section = "options"; emit(".SH OPTIONS"); next }
/^Formats: / { section = "text"; emit(".SH FORMATS AND METADATA"); sub(/^Formats: /, "") }
/^Examples:$/ { section = "examples"; emit(".SH EXAMPLES"); emit(".nf"); next }
/^Environment:$/ { section = "environment"; emit(".SH ENVIRONMENT"); next }
/^Exit status: / { section = "text"; emit(".SH EXIT STATUS"); sub(/^Exit status: /, "") }
/^Settings keys/ {
  section = "keys"; emit(".SH SETTINGS KEYS")
  sub(/:$/, ".")
  emit(esc($0)); emit(".PP"); emit(".nf"); next
}
/^$/ {
  if (section == "usage") { emit(".fi"); section = "description"; described = 0 }
  else if (section == "examples") { emit(".fi"); section = "text" }
  else if (section != "") emit(".PP")
  next
}
section == "usage" { sub(/^  /, ""); emit(esc($0)); next }
section == "description" && !described {
  line = $0; sub(/\.$/, "", line); sub(/^Runs/, "runs", line)
  name = "lumadrift \\- " esc(line)
  emit(".SH DESCRIPTION"); emit(esc($0)); described = 1; next
}
section == "examples" { sub(/^  /, ""); emit(esc($0)); next }
(section == "options" && /^  -/) || (section == "environment" && /^  [A-Z]/) {
  # "  --opt ARG      what it does": the term is all before the first run of two spaces.
  line = $0; sub(/^  /, "", line)
  term = line; text = ""
  if (match(line, /  +/)) { term = substr(line, 1, RSTART - 1); text = substr(line, RSTART + RLENGTH) }
  emit(".TP"); emit("\\fB" esc(term) "\\fR")
  if (text != "") emit(esc(text))
  next
}
section == "options" || section == "environment" || section == "keys" { sub(/^ +/, ""); emit(esc($0)); next }
{ emit(esc($0)) }
END {
  if (section == "keys") emit(".fi")
  emit(".SH FILES")
  emit(".TP")
  emit("\\fIPREFIX\\fR/lib/lumadrift/lumadrift.so")
  emit("the filter module loaded when neither \\fB\\-\\-module\\fR nor \\fBLUMADRIFT_MODULE\\fR names one")
  emit(".SH SEE ALSO")
  emit("\\fBparallel\\fR(1), for batches over several machines")
  if (name == "") { print "help-to-man: no description in the help text" > "/dev/stderr"; exit 1 }
  print ".\\\" Made from `lumadrift --help` when the program is built; edit cli/Options.cpp."
  print ".TH LUMADRIFT 1 \"\" \"" esc(version) "\" \"User Commands\""
  print ".SH NAME"
  print name
  printf "%s", body
}' >"$out.tmp"
mv "$out.tmp" "$out"
