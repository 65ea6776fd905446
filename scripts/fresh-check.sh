#!/usr/bin/env bash
# The README's test command on a fresh Debian 12, as a new user meets it:
# first, in seconds, whether the install list covers what this machine's build
# and tests use; then a minimal root made from the archive with only git
# added, a clone of this checkout's commit in root's home, and
# `bash scripts/test.sh` there, which installs the rest itself. Any further
# arguments are one more command run in that clone after the tests.
#   bash scripts/fresh-check.sh [COMMAND...]
# Runs as root (debootstrap, mounts). The root lives in a folder of its own
# under ${TMPDIR:-/var/tmp} and is removed at the end; its mounts exist only
# in a mount namespace of its own, so nothing stays mounted on this machine.
# DOSEL_APT_CACHE=DIR keeps the downloaded packages in DIR between runs.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-check.sh makes a Debian root and mounts in it: run it as root (sudo)." >&2
  exit 1
fi
# The check configures the tree here: on a new machine that needs the list
# installed here too (the sanitizer builds need it all the same).
bash scripts/install-deps.sh
/usr/bin/python3 scripts/install-list-check.py

mirror="${DOSEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
if ! command -v debootstrap >/dev/null; then
  echo "Installing debootstrap"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi
root="$(mktemp -d -p "${TMPDIR:-/var/tmp}" dosel-fresh-XXXXXX)"
# Nothing is mounted under the root outside its namespace, so removing it
# cannot reach into this machine's /dev or /proc; --one-file-system makes sure.
trap 'rm -rf --one-file-system "$root" "$root.log"' EXIT
# The root's / as on any machine: mktemp's 0700 would keep every user but
# root out of every path.
chmod 755 "$root"

cache=""
if [[ -n "${DOSEL_APT_CACHE:-}" ]]; then
  mkdir -p "$DOSEL_APT_CACHE"
  cache="$(cd "$DOSEL_APT_CACHE" && pwd)"
fi
started=$SECONDS
echo "Making a minimal Debian 12 root in $root"
# Its users include nobody and nogroup, whom the tests switch to.
if ! debootstrap --variant=minbase ${cache:+--cache-dir="$cache"} bookworm "$root" "$mirror" >"$root.log" 2>&1; then
  tail -n 20 "$root.log" >&2
  exit 1
fi
# What the installer of a Debian machine writes and no package does: the
# updates and security archives, the host names.
security="${DOSEL_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s bookworm-security main\n' \
  "$mirror" "$mirror" "$security" >"$root/etc/apt/sources.list"
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
echo "dosel-fresh" >"$root/etc/hostname"
echo "Root made in $((SECONDS - started)) s"

# The checkout's commit, cloned where a root user's clone lies: under /root,
# mode 0700, as on a fresh machine.
git clone -q --no-hardlinks "$repo" "$root/root/dosel"
git -C "$root/root/dosel" checkout -q --detach "$(git rev-parse HEAD)"

# Inside a mount and PID namespace of their own (ended with this script): the
# root as a mount, /proc, /sys, a devpts of its own, /dev/shm and /run as
# tmpfs (ip netns keeps its namespaces in /run/netns), the package cache if
# one is kept; then git and the README's command in the root.
inner=$(cat <<'EOF'
set -euo pipefail
root="$1" cache="$2"; shift 2
# The root a mount point of its own: ip netns exec and ip -n make / a slave
# mount, which fails on a plain folder.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t devpts -o newinstance,gid=5,mode=620,ptmxmode=666 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mount -t tmpfs -o mode=755 run "$root/run"
if [[ -n "$cache" ]]; then mount --bind "$cache" "$root/var/cache/apt/archives"; fi
exec chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM="${TERM:-dumb}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  CI="${CI:-}" DOSEL_JOBS="${DOSEL_JOBS:-}" DOSEL_WARNINGS_AS_ERRORS="${DOSEL_WARNINGS_AS_ERRORS:-}" \
  /bin/bash -c '
    set -euo pipefail
    [[ -n "$DOSEL_JOBS" ]] || unset DOSEL_JOBS
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends git >/dev/null
    cd /root/dosel
    bash scripts/test.sh
    if [[ $# -gt 0 ]]; then "$@"; fi' fresh-root "$@"
EOF
)
unshare --mount --pid --fork --kill-child --propagation private \
  bash -c "$inner" fresh-root "$root" "$cache" "$@"
echo "Fresh root: passed in $((SECONDS - started)) s"
