#!/usr/bin/env bash
# The update demo. Builds the shipping (32-bit) Setup.exe; installs Corvia 3.9 under Wine
# with Wine's own msiexec and gives it what a product in the field has (market DK, a
# configuration database, market files of mixed versions); builds the update medium of
# samples/update (market files encrypted with openssl); runs Setup.exe on it as a silent web
# update; and shows what the run did: exit code, patch command line, log, and the installed
# files before and after. Versions are read with openssl, never with VerBridge.dll.
# usage: run-sample.sh [FOLDER]   FOLDER (relative to the checkout) holds the Setup.exe and
#                                 VerBridge.dll to run (default: the build's own, build/x86/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

build=build/x86
binaries=${1:-$build/bin}
echo "== Building preset x86"
cmake --preset x86 >/dev/null
cmake --build --preset x86 >/dev/null

demo=$build/sample
medium=$demo/update
state=$PWD/$demo/wine
rm -rf "$demo/update" "$demo/before"
mkdir -p "$demo/before"

key=4B454C504D495824
des() { openssl enc -des-ecb -K "$key" -provider legacy -provider default "$@"; }
windows_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }

# Major.Minor.DataVersion of the first Version element of a market file, or nothing when
# the file cannot be decrypted or has no complete version.
mkt_version() {
    local plain tag major minor data
    [ -f "$1" ] || return 0
    plain=$(des -d -in "$1" 2>/dev/null | tr '\r\n' '  ') || return 0
    tag=$(awk 'match($0, /<Version[[:space:]][^>]*>/) { print substr($0, RSTART, RLENGTH) }' <<<"$plain")
    major=$(sed -n 's/.*[[:space:]]Major="\([0-9][0-9]*\)".*/\1/p' <<<"$tag")
    minor=$(sed -n 's/.*[[:space:]]Minor="\([0-9][0-9]*\)".*/\1/p' <<<"$tag")
    data=$(sed -n 's/.*[[:space:]]DataVersion="\([0-9][0-9]*\)".*/\1/p' <<<"$tag")
    [ -n "$major" ] && [ -n "$minor" ] && [ -n "$data" ] && echo "$major.$minor.$data"
    return 0
}

# -1, 0 or 1 as version $1 is lower than, equal to or higher than $2, part by part as numbers.
compare_versions() {
    local a b i
    IFS=. read -ra a <<<"$1"
    IFS=. read -ra b <<<"$2"
    for i in 0 1 2; do
        if ((10#${a[i]} < 10#${b[i]})); then echo -1; return; fi
        if ((10#${a[i]} > 10#${b[i]})); then echo 1; return; fi
    done
    echo 0
}

# The update medium: the committed sources, market files encrypted, the program beside them.
cp -r samples/update/. "$medium/"
find "$medium/Patches/Markets" -name '*.mkt.xml' | while read -r source; do
    des -in "$source" -out "${source%.xml}"
    rm "$source"
done
cp "$binaries/Setup.exe" "$binaries/VerBridge.dll" "$medium/"
# The patch step's stand-in: Setup.exe finds a MsiExec.Exe in its own folder first.
cp "$build/bin/stub.exe" "$medium/MsiExec.Exe"

echo "== Starting a Wine prefix and an Xvfb display of the demo's own"
trap 'sh tests/wine/session.sh stop "$state" >/dev/null' EXIT
sh tests/wine/session.sh start "$state" | sed 's/^/   /'
export WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$(cat "$state/display")"
[ -n "${LC_ALL:-}" ] || export LC_ALL=C.UTF-8

product='{6A0D2B1C-1111-2222-3333-444455556666}'
echo "== Installing Corvia 3.9: wine msiexec /i corvia39.msi /qn"
wine msiexec /i "$(windows_path "$build/testdata/corvia39.msi")" /qn ||
    { echo "msiexec failed: Corvia 3.9 is not installed" >&2; exit 1; }
location=$(wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" /v InstallLocation |
           tr -d '\r' | sed -n 's/^ *InstallLocation *REG_SZ *//p')
[ -n "$location" ] || { echo "Corvia 3.9 did not install" >&2; exit 1; }
install=$(winepath -u "$location")
database=$(sed -n 's:.*<value>\([^<]*\)</value>.*:\1:p' "$install/Valdane.Ostrivel.Configuration.dll.config")
database_unix=$(winepath -u "$database")

# What a product in the field has beside its package's files. Installed market files, by
# version: "damaged" is a file cut short (it cannot be decrypted), "missing" is not there.
installed_markets="Hearing 2.9.4
Fitting 2.10.1
Accessories 2.11.0
Languages 2.10.0
Programs damaged
Tinnitus missing"
mkdir -p "$install/DATA/Market" "$install/Markets/DK" "$(dirname "$database_unix")"
printf '<?xml version="1.0" encoding="utf-8"?>\r\n<Market ID="DK01" Name="Denmark"/>\r\n' \
    >"$install/DATA/Market/Market.Pref"
printf 'Configuration database of Corvia 3.9 (sample).\r\n' >"$database_unix"
while read -r name version; do
    source=samples/update/Patches/Markets/DK/$name.mkt.xml target=$install/Markets/DK/$name.mkt
    case $version in
    missing) ;;
    damaged) des -in "$source" -out "$target" && truncate -s 45 "$target" ;;
    *)  IFS=. read -r major minor data <<<"$version"
        sed -e "s/<Version [^>]*>/<Version Major=\"$major\" Minor=\"$minor\" DataVersion=\"$data\"\/>/" \
            -e 's/<!--.*-->/<!-- Installed with Corvia 3.9. -->/' "$source" | des -out "$target" ;;
    esac
done <<<"$installed_markets"
cp -r "$install/Markets/DK/." "$demo/before/"
cp "$install/Valdane.Zeph.Config.dll.config" "$database_unix" "$demo/before/"
echo "   into $location; market DK (DATA\\Market\\Market.Pref ID=\"DK01\"),"
echo "   configuration database $database, market files in Markets\\DK (table below)"

setting() { grep -o "key=\"$1\" value=\"[^\"]*\"" "$2" | sed 's/.*value=//'; }
first_line() { if [ -f "$1" ]; then head -n 1 "$1" | tr -d '\r'; else echo "(none)"; fi; }

echo "== Update medium $medium (from samples/update, market files encrypted with openssl)"
echo "   NOTE: Windows Installer's patch step is NOT run. build/x86/bin/stub.exe lies beside Setup.exe"
echo "   as MsiExec.Exe, is found before the system's msiexec, records its command line, exits 0."
echo "== Running: Setup.exe /s /webupdate /f   (TMP and TEMP: C:\\sample)"
mkdir -p "$WINEPREFIX/drive_c/sample"
# Standard output also carries VerBridge.dll's trace of each version it reads: kept apart.
{ wine "$build/bin/launcher.exe" --env 'TMP=C:\sample' --env 'TEMP=C:\sample' -- \
      "$(windows_path "$medium")\\Setup.exe" /s /webupdate /f || true; } | tr -d '\r' >"$demo/Setup.out"
output=$(cat "$demo/Setup.out")
code=$(sed -n 's/^exit code: //p' <<<"$output")
case $code in
0) meaning="finished (an update: with or without success, the log says which)" ;;
1) meaning="the installed package is this medium's own package" ;;
-1) meaning="the catalogue could not be loaded" ;;
-4) meaning="prerequisites not met" ;;
-5) meaning=".NET Framework 4 needs a restart, and the run is silent" ;;
-6) meaning="the uninstaller could not be started, or the product is still installed" ;;
-7) meaning="white-list run" ;;
*) meaning="not one of the documented exit codes" ;;
esac
if [ -z "$code" ]; then
    echo "   Setup.exe did not run:" >&2
    sed 's/^/   /' "$demo/Setup.out" >&2
    exit 1
fi
grep '^box:' <<<"$output" | sed 's/^/   /' || true
echo "   exit code: $code = $meaning"
echo "   (VerBridge.dll's trace of the versions it read: $(grep -vc -e '^box:' -e '^exit code:' <<<"$output")" \
     "lines in $demo/Setup.out)"

echo "== MsiExec.Exe stand-in was called with:"
if [ -f "$medium/MsiExec.Exe.calls" ]; then tr -d '\r' <"$medium/MsiExec.Exe.calls" | sed 's/^/   /'
else echo "   (not called)"; fi

log="$WINEPREFIX/drive_c/sample/PatchInstaller.Log"
[ -f "$log" ] || log="$WINEPREFIX/drive_c/PatchInstaller.log"
if [ -f "$log" ]; then iconv -f latin1 -t utf-8 "$log" | tr -d '\r' >"$demo/PatchInstaller.Log"
else : >"$demo/PatchInstaller.Log"; fi
# Shortened to fit a screen: no time stamps, no szSrcFile lines, each version read on the
# line that asks for it, the two long folders by name. The whole log stays in the build folder.
echo "== The log, shortened (whole, as UTF-8: $demo/PatchInstaller.Log)"
echo "   <medium> = $(windows_path "$medium"), <install> = ${location%\\}"
MEDIUM=$(windows_path "$medium") INSTALL=${location%\\} awk '
function literal(text, from, to,   at, out) {
    out = ""
    while ((at = index(text, from)) > 0) {
        out = out substr(text, 1, at - 1) to
        text = substr(text, at + length(from))
    }
    return out text
}
{
    sub(/^[0-9]+\/[0-9]+ [0-9]+:[0-9]+:[0-9]+  /, "")
    $0 = literal(literal($0, ENVIRON["MEDIUM"], "<medium>"), ENVIRON["INSTALL"], "<install>")
}
/^szSrcFile=/ { next }
pending != "" {
    if ($0 ~ /^[0-9.]*$/) { print pending ": " ($0 == "" ? "(none)" : $0); pending = ""; next }
    print pending; pending = ""
}
/^GetMarketVersion for / { pending = $0; next }
{ print }
END { if (pending != "") print pending }' "$demo/PatchInstaller.Log" | sed 's/^/   /'

echo "== Market files of market DK in Markets\\DK (versions read with openssl)"
echo "   A market file is never downgraded: it is copied only when the medium's version is not"
echo "   older than the installed one (Major.Minor.DataVersion, each part a number: 2.10 is newer than 2.9)."
printf '   %-16s %-10s %-7s %-10s %s\n' file installed medium after "what happened, and why"
unexpected=0
while read -r name _; do
    before=$demo/before/$name.mkt source=$medium/Patches/Markets/DK/$name.mkt target=$install/Markets/DK/$name.mkt
    old=$(mkt_version "$before") new=$(mkt_version "$source") now=$(mkt_version "$target")
    # What the rule asks for, and why.
    if [ ! -f "$before" ]; then rule=copied why="missing: copied"
    elif [ -z "$old" ]; then rule=copied why="installed unreadable: overwritten"
    elif [ -z "$new" ]; then rule=kept why="medium unreadable: installed $old kept"
    else
        case $(compare_versions "$new" "$old") in
        -1) rule=kept why="medium older: installed $old kept" ;;
        0) rule=copied why="equal: copied again" ;;
        1) rule=copied why="medium newer: copied" ;;
        esac
    fi
    # What the run did, by content: each installed file was made to differ from the medium's.
    if [ -f "$target" ] && cmp -s "$target" "$source"; then did=copied
    elif [ -f "$before" ] && [ -f "$target" ] && cmp -s "$target" "$before"; then did=kept
    elif [ -f "$target" ]; then did=changed
    else did=missing; fi
    result=$why
    if [ "$did" != "$rule" ]; then result="$did, NOT AS EXPECTED ($why)"; unexpected=$((unexpected + 1)); fi
    [ -f "$before" ] || old=missing
    [ -n "$now" ] || if [ -f "$target" ]; then now=unreadable; else now=missing; fi
    printf '   %-16s %-10s %-7s %-10s %s\n' "$name.mkt" "${old:-unreadable}" "${new:-unreadable}" "$now" "$result"
done <<<"$installed_markets"
[ "$unexpected" -eq 0 ] || echo "   $unexpected file(s) not as the rule says: see the log."
if [ -e "$install/Markets/SE" ]; then echo "   Markets\\SE: deployed, NOT AS EXPECTED (the machine's market is DK)"
else echo "   Markets\\SE: not deployed (the machine's market is DK)"; fi

echo "== Other files"
common="$WINEPREFIX/drive_c/ProgramData/Valdane/Corvia3/Audiograms.dat"
if cmp -s "$common" "$medium/Patches/Markets/Common/Audiograms.dat"; then copied=copied
else copied="NOT copied"; fi
echo "   common file C:\\ProgramData\\Valdane\\Corvia3\\Audiograms.dat: $copied (common files have no version test)"
if cmp -s "$database_unix" "$medium/Patches/OstrivelConfiguration.sdf"; then replaced=replaced
else replaced="NOT replaced"; fi
echo "   configuration database $database: $replaced"
echo "     before: $(first_line "$demo/before/$(basename "$database_unix")")"
echo "     after:  $(first_line "$database_unix")"
zeph=Valdane.Zeph.Config.dll.config
echo "   $zeph: ReadyToInstall $(setting ReadyToInstall "$demo/before/$zeph") ->" \
     "$(setting ReadyToInstall "$install/$zeph"), ProductVersion $(setting ProductVersion "$demo/before/$zeph") ->" \
     "$(setting ProductVersion "$install/$zeph")"
