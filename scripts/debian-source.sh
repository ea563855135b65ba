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
  --help          this text"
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
if [ "$changed" = 1 ] || [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
    if apt-get "${apt_opts[@]}" -qq update >"$state/update.log" 2>&1; then
        touch "$stamp"
    elif ! ls "$state/lists/"*Sources* >/dev/null 2>&1; then
        cat "$state/update.log" >&2
        echo "debian-source.sh: cannot read Debian's source lists" >&2
        exit 1
    else
        echo "debian-source.sh: apt-get update failed; using the lists from $(date -r "$stamp" 2>/dev/null || echo before)" >&2
    fi
fi

# The versions Debian's lists carry, newest first. A version whose files the archive no longer
# serves (a security update whose sources moved on) gives way to the next one, with a note.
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
for version in $versions; do
    [ -n "$newest" ] || newest=$version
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
    grep -m 1 '^E:' "$tmp/.source.log" >&2 || true
    rm -rf "$tmp"
    trap - EXIT
    dest=
done
[ -n "${dest:-}" ] && [ -f "$dest/.complete" ] || { echo "debian-source.sh: no version of $package could be fetched" >&2; exit 1; }
[ "$version" = "$newest" ] || echo "debian-source.sh: $package $newest cannot be fetched; using $version" >&2
echo "$dest/$(cat "$dest/.complete")"
