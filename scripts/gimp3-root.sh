#!/usr/bin/env bash
# A Debian 13 root file system with GIMP 3 and its plug-in headers, for building and testing
# the GIMP 3 plug-in on a Debian 12 machine (whose GIMP is 2.10). It lives outside every
# build tree, once per machine, and is reused by every later run and checkout.
#
#   scripts/gimp3-root.sh make       create it, or add packages the list below gained (quiet
#                                    when it is complete); needs root, debootstrap and the
#                                    network of apt
#   scripts/gimp3-root.sh present    exit 0 when it is complete
#   scripts/gimp3-root.sh run [--bind DIR]... -- COMMAND...
#                                    COMMAND inside it with an empty environment, /dev and
#                                    /proc mounted and each DIR at its own path; the mounts
#                                    live in a private mount namespace, so they vanish with
#                                    the command however it ends
#   scripts/gimp3-root.sh path       print where it is
#
# LUMADRIFT_GIMP3_ROOT chooses the folder (default /var/cache/lumadrift/gimp3-trixie).
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
ROOTFS="${LUMADRIFT_GIMP3_ROOT:-/var/cache/lumadrift/gimp3-trixie}"
STAMP="$ROOTFS/.lumadrift-packages"
SUITE=trixie
# What the plug-in's build and its headless tests need inside; nothing else.
PACKAGES=(gimp libgimp-3.0-dev g++ cmake ninja-build pkg-config)

complete() { [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "${PACKAGES[*]}" ]; }

# The archive apt already uses on this machine, read from its configuration.
archive() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(sed -nE 's/^URIs:[[:space:]]*([^[:space:]]+).*/\1/p' /etc/apt/sources.list.d/debian.sources | head -1)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(sed -nE 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+[a-z]+[[:space:]].*/\2/p' \
      /etc/apt/sources.list | grep -v security | head -1)
  fi
  [ -n "$uri" ] || { echo "gimp3-root: no Debian archive in apt's sources" >&2; exit 1; }
  echo "$uri"
}

# COMMAND in the root: a fresh mount namespace (private, so nothing leaks to the machine),
# /dev and /proc, the folders asked for, then chroot with an empty environment.
run_inside() {
  local binds=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --bind) binds+=("$(realpath "$2")"); shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || { echo "gimp3-root: run needs a command" >&2; exit 2; }
  # shellcheck disable=SC2016
  exec unshare --mount --propagation private -- bash -c '
    set -e
    root="$1"; nbinds="$2"; shift 2
    mount --bind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    for _ in $(seq "$nbinds"); do
      mkdir -p "$root$1"
      mount --bind "$1" "$root$1"
      shift
    done
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$@"
  ' run-inside "$ROOTFS" "${#binds[@]}" "${binds[@]}" "$@"
}

make_root() {
  complete && return 0
  [ "$(id -u)" -eq 0 ] || { echo "gimp3-root: making $ROOTFS needs root" >&2; exit 1; }
  command -v debootstrap >/dev/null || { echo "gimp3-root: debootstrap is missing (scripts/deps.sh)" >&2; exit 1; }
  mkdir -p "$(dirname "$ROOTFS")"
  # Several checkouts may ask at once: one makes it, the others wait and find it made.
  exec 8>"$ROOTFS.lock"
  flock -w 1800 8 || { echo "gimp3-root: gave up waiting for $ROOTFS.lock" >&2; exit 1; }
  complete && return 0
  local started
  started=$(date +%s)
  if [ ! -x "$ROOTFS/usr/bin/apt-get" ]; then
    echo "gimp3-root: making a Debian 13 root in $ROOTFS (once per machine)"
    rm -rf "$ROOTFS.new"
    debootstrap --variant=minbase "$SUITE" "$ROOTFS.new" "$(archive)" >"$ROOTFS.log" 2>&1 ||
      { tail -20 "$ROOTFS.log" >&2; echo "gimp3-root: debootstrap failed; see $ROOTFS.log" >&2; exit 1; }
    rm -rf "$ROOTFS"
    mv "$ROOTFS.new" "$ROOTFS"
  fi
  echo "gimp3-root: installing ${PACKAGES[*]} in $ROOTFS"
  cp /etc/resolv.conf "$ROOTFS/etc/resolv.conf"
  (run_inside -- sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends ${PACKAGES[*]} && apt-get clean") >>"$ROOTFS.log" 2>&1 ||
    { tail -20 "$ROOTFS.log" >&2; echo "gimp3-root: installing failed; see $ROOTFS.log" >&2; exit 1; }
  echo "${PACKAGES[*]}" >"$STAMP"
  echo "gimp3-root: ready in $(( $(date +%s) - started )) s"
}

case "${1:-}" in
  make) make_root ;;
  present) complete ;;
  run) shift; complete || { echo "gimp3-root: $ROOTFS is not made (make deps)" >&2; exit 1; }; run_inside "$@" ;;
  path) echo "$ROOTFS" ;;
  *) echo "usage: scripts/gimp3-root.sh make|present|path|run [--bind DIR]... -- COMMAND..." >&2; exit 2 ;;
esac
