#!/usr/bin/env bash
# Installs what the cross-build and the Wine tests need on Debian 12, if it is missing.
# Runs as root, or through sudo when sudo needs no password; never asks a question. Without
# either it names what is missing and the commands that install it, and stops.
set -euo pipefail

packages=(cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64 googletest
          wine wine64 wine32:i386 wixl xvfb xauth openssl
          # Fonts for Wine's message boxes, which apt's --no-install-recommends leaves out:
          # Wine's own faces (Tahoma for dialog text, Marlett for the caption buttons; the Wine
          # session links them into each prefix) and one for the Japanese and Chinese texts.
          fonts-wine fonts-wqy-microhei
          # The release: signing, the commit it is built from, the medium template's zip.
          osslsigncode ca-certificates git zip unzip)

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "install-deps: this is no Debian with apt: install by hand what these Debian 12 packages give:" >&2
    echo "    ${packages[*]}" >&2
    exit 1
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# 32-bit Wine, which runs the shipping (i686) build, comes from the i386 architecture.
add_i386=false
dpkg --print-foreign-architectures | grep -qx i386 || add_i386=true

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
        {
            echo "install-deps: these packages are missing: ${missing[*]}"
            echo "install-deps: installing them needs root, and there is no sudo without a password here."
            echo "As root, run:"
            ! $add_i386 || echo "    dpkg --add-architecture i386"
            echo "    apt-get update"
            echo "    apt-get install -y --no-install-recommends ${missing[*]}"
            echo "then run this command again."
        } >&2
        exit 1
    fi
    as_root=(sudo -n)
fi
echo "install-deps: installing ${missing[*]}"
if $add_i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
# Through env: sudo does not pass the caller's environment on.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
