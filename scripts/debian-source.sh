#!/usr/bin/env bash
# Fetches one of Debian's source packages, at the version Debian's lists carry, into a cache
# outside the repository, and prints the path of the unpacked source tree.
#
#   scripts/debian-source.sh --package NAME [--cache DIR]
#
# NAME is a source package (libjpeg-turbo, libpng1.6, zlib, ...). The cache defaults to
# $ENGINE_DEPS_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/engine-deps; the tree lands in
# CACHE/src/NAME_VERSION/, so a build keyed on that folder's name is rebuilt only when the
# version changes. apt works in a private state folder (CACHE/apt) with deb-src entries made
# from the machine's own Debian sources, so the machine's lists are left as they were; apt
# checks every file against the signed index as it does for binary packages.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/args.sh"
usage="Usage: scripts/debian-source.sh --package NAME [--cache DIR]
Fetches one of Debian's source packages, at the version Debian's lists carry, into a cache
outside the repository, and prints the path of the unpacked source tree (CACHE/src/NAME_VERSION/).

  --package NAME  a source package (libjpeg-turbo, libpng1.6, zlib, ...)
  --cache DIR     the cache (default: \$ENGINE_DEPS_CACHE, else
                  \${XDG_CACHE_HOME:-~/.cache}/engine-deps)
  --help          this text
  --version       the script's name and version"
package=
cache=${ENGINE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/engine-deps}
args_parse "$usage" 'package:value cache:path' "$@"
[ -n "$package" ] || args_fail "--package NAME is required"
case $package in *[!a-z0-9.+-]*) args_fail "'$package' is not a package name" ;; esac
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

state=$cache/apt
mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/sources.list.d" "$state/preferences.d"
apt_opts=(
    -o Dir::State="$state" -o Dir::State::Lists="$state/lists" -o Dir::State::status=/var/lib/dpkg/status
    -o Dir::Cache="$state" -o Dir::Cache::Archives="$state/archives"
    -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/sources.list.d"
    -o Dir::Etc::PreferencesParts="$state/preferences.d"
    -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)"
)

# deb-src entries from the machine's own sources: one-line lists and deb822 files alike.
src_list=$state/sources.list.d/debian-src.list
src_parts=$state/sources.list.d/debian-src.sources
: >"$src_list.new"
: >"$src_parts.new"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$src_list.new"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >>"$src_parts.new"
    echo >>"$src_parts.new"
done
changed=0
for f in "$src_list" "$src_parts"; do
    if cmp -s "$f.new" "$f"; then rm -f "$f.new"; else mv "$f.new" "$f"; changed=1; fi
done

# The index is refreshed when the sources change or once a day.
stamp=$state/updated
not_served=$state/not-served
if [ "$changed" = 1 ] || [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
    if apt-get "${apt_opts[@]}" -qq update >"$state/update.log" 2>&1; then
        touch "$stamp"
        # New lists: versions the archive did not serve before are tried again.
        rm -f "$not_served"
    elif ! ls "$state/lists/"*Sources* >/dev/null 2>&1; then
        cat "$state/update.log" >&2
        echo "debian-source.sh: cannot read Debian's source lists" >&2
        exit 1
    else
        echo "debian-source.sh: apt-get update failed; using the lists from $(date -r "$stamp" 2>/dev/null || echo before)" >&2
    fi
fi

# The versions Debian's lists carry, newest first. A version whose files the archive does not
# serve (404: the security archive lists some updates' sources that it does not hold) gives way
# to the next one, with one note; it is remembered in $not_served and not tried again until the
# lists are refreshed. Any other failure to fetch is shown as apt reports it.
newest_first() {   # sorts version strings by Debian's own comparison, newest first
    local -a list; mapfile -t list; local i j t n=${#list[@]}
    for ((i = 0; i < n; i++)); do for ((j = i + 1; j < n; j++)); do
        if dpkg --compare-versions "${list[j]}" gt "${list[i]}"; then t=${list[i]}; list[i]=${list[j]}; list[j]=$t; fi
    done; done
    [ "$n" -eq 0 ] || printf '%s\n' "${list[@]}"
}
versions=$(apt-cache "${apt_opts[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | newest_first)
[ -n "$versions" ] || { echo "debian-source.sh: Debian has no source package '$package'" >&2; exit 1; }

mkdir -p "$cache/src"
newest=
skipped=
for version in $versions; do
    [ -n "$newest" ] || newest=$version
    grep -qxF "$package=$version" "$not_served" 2>/dev/null && continue
    dsc=$(apt-get "${apt_opts[@]}" -qq source --print-uris "$package=$version" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' | head -n 1) || true
    [ -n "$dsc" ] || continue
    key=${dsc%.dsc}
    dest=$cache/src/$key
    [ -f "$dest/.complete" ] && break
    tmp=$(mktemp -d "$cache/src/.$key.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    if (cd "$tmp" && apt-get "${apt_opts[@]}" -qq source "$package=$version" >"$tmp/.source.log" 2>&1); then
        tree=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
        [ -n "$tree" ] || { echo "debian-source.sh: apt-get source $package unpacked nothing" >&2; exit 1; }
        basename "$tree" >"$tmp/.complete"
        rm -rf "$dest"
        mv "$tmp" "$dest"
        trap - EXIT
        break
    fi
    if grep -q '^E: Failed to fetch .* 404 ' "$tmp/.source.log"; then
        echo "$package=$version" >>"$not_served"
        skipped="$skipped $version"
    else
        grep '^E:' "$tmp/.source.log" >&2 || cat "$tmp/.source.log" >&2
    fi
    rm -rf "$tmp"
    trap - EXIT
    dest=
done
if [ -z "${dest:-}" ] || [ ! -f "$dest/.complete" ]; then
    echo "debian-source.sh: no version of $package could be fetched" >&2
    grep -q "^$package=" "$not_served" 2>/dev/null &&
        echo "debian-source.sh: (the archive did not serve $(sed -n "s/^$package=//p" "$not_served" | paste -sd ' '); removing $not_served tries them again)" >&2
    exit 1
fi
[ -z "$skipped" ] || echo "debian-source.sh: Debian lists $package$skipped but its archive does not serve the files; using $version (remembered until the lists are next refreshed)" >&2
echo "$dest/$(cat "$dest/.complete")"
