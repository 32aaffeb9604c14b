#!/usr/bin/env bash
# The benchmark: builds the shipping (x86 release) Setup.exe and VerBridge.dll and the
# floor programs of bench/, makes its fixtures with openssl and wixl, runs everything in a
# Wine prefix of its own (build/bench/wine/) and prints one table: each figure beside its
# floor, measured in the same run, A and B alternating; and MediaTool explain of a 10 MiB log
# made of the runs' own logs, against its target. A benchmark, not a test: it exits 0
# whatever the figures. Run counts can be changed through BENCH_* variables (see below).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

# Repetitions. Start-up: pairs (A then B). Version query: pairs of blocks, in one process.
# Updates: cycles of six runs (product, floor and complete floor for N = 100, then for
# N = 1000), so that time(1000) / time(100) also comes from neighbouring runs. A warm-up
# before each row is run and not counted.
startup_pairs=${BENCH_STARTUP_PAIRS:-31}
query_pairs=${BENCH_QUERY_PAIRS:-30}
query_calls=${BENCH_QUERY_CALLS:-10}     # calls per block
update_cycles=${BENCH_UPDATE_CYCLES:-9}
explain_runs=${BENCH_EXPLAIN_RUNS:-15}  # MediaTool explain of a 10 MiB log

bench=build/bench
run=$PWD/$bench/run
state=$PWD/$bench/wine
started=$(date +%s)

echo "== Building the x86 release (Setup, VerBridge, product packages) and the bench programs"
cmake --preset x86 >/dev/null
cmake --build --preset x86 --target Setup VerBridge MediaTool product_packages >/dev/null
cmake -S bench -B "$bench/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bench/build" -j 2 >/dev/null
bin=build/x86/bin

key=4B454C504D495824
des() { openssl enc -des-ecb -K "$key" -provider legacy -provider default "$@"; }
windows_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }

# A market file's plain XML: version $1 (Major.Minor.DataVersion), $2 instrument lines.
market_xml() {
    local major minor data i
    IFS=. read -r major minor data <<<"$1"
    printf '<?xml version="1.0" encoding="utf-8"?>\r\n<Market Name="DK">\r\n'
    printf '  <Info Country="Denmark" Content="hearing instruments"/>\r\n'
    printf '  <Version Major="%s" Minor="%s" DataVersion="%s"/>\r\n  <Instruments>\r\n' "$major" "$minor" "$data"
    for ((i = 1; i <= $2; i++)); do
        printf '    <Instrument Id="%d" Family="Family %d" Fitting="Open" Gain="%d"/>\r\n' $i $((i % 17)) $((i % 60))
    done
    printf '  </Instruments>\r\n</Market>\r\n'
}
# market <version> <instrument lines> <output>: encrypted with openssl.
market() { market_xml "$1" "$2" | des -out "$3"; }

echo "== Fixtures (market files: openssl; product package: wixl) in $bench/run"
rm -rf "$run"
mkdir -p "$run/bin" "$run/startup" "$run/query" "$run/results" "$run/fixtures"
# The complete update floor loads VerBridge.dll by its bare name, from beside itself.
cp "$bench/build/bin/benchtimer.exe" "$bench/build/bin/updatefloor.exe" "$bin/VerBridge.dll" "$run/bin/"
# Start-up: Setup.exe and its floor side by side, no catalogue anywhere near them.
cp "$bin/Setup.exe" "$bin/VerBridge.dll" "$bench/build/bin/startfloor.exe" "$run/startup/"
# Version query: a 50 KiB market file.
cp "$bin/VerBridge.dll" "$bench/build/bin/querybench.exe" "$run/query/"
market 2.10.3 715 "$run/query/Query.mkt"
# Update: market files of 3 KiB; installed 2.10.4, the medium's odd ones newer (2.10.5),
# even ones older (2.10.3). Each kind is made once by openssl and copied.
market 2.10.4 40 "$run/fixtures/installed.mkt"
market 2.10.5 40 "$run/fixtures/newer.mkt"
market 2.10.3 40 "$run/fixtures/older.mkt"
product='{6A0D2B1C-1111-2222-3333-444455556666}'
for n in 100 1000; do
    medium=$run/update$n
    mkdir -p "$medium/Patches/Markets/DK" "$run/installed$n"
    cp "$bin/Setup.exe" "$bin/VerBridge.dll" "$medium/"
    # A catalogue without a patch beside it: the installed 3.9 must equal ProductVersion.
    {
        printf '<?xml version="1.0" encoding="utf-8"?>\r\n'
        printf '<Markets ProductCode="%s" ExeName="Corvia" ProductName="Corvia" Brand="Valdane"' "$product"
        printf ' ProductVersion="3.9" NextPatchProductVersion="3.10">\r\n'
        printf '  <Markets>\r\n    <Market ID="DK">\r\n      <files>\r\n'
        for ((i = 1; i <= n; i++)); do
            printf '        <file name="DK\\F%d.mkt" destpath="INSTALLLOCATION" dest="Markets\\DK\\F%d.mkt"/>\r\n' $i $i
            if ((i % 2)); then kind=newer; else kind=older; fi
            cp "$run/fixtures/$kind.mkt" "$medium/Patches/Markets/DK/F$i.mkt"
            cp "$run/fixtures/installed.mkt" "$run/installed$n/F$i.mkt"
        done
        printf '      </files>\r\n    </Market>\r\n  </Markets>\r\n</Markets>\r\n'
    } >"$medium/Patches/Markets/Markets.xml"
done

echo "== Wine prefix and Xvfb display of the bench's own ($state)"
trap 'sh tests/wine/session.sh stop "$state" >/dev/null' EXIT
sh tests/wine/session.sh start "$state" | sed 's/^/   /'
export WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$(cat "$state/display")"
[ -n "${LC_ALL:-}" ] || export LC_ALL=C.UTF-8
# The prefix's first GUI program pays for starting Wine's desktop: not part of any figure.
wine "$run/startup/startfloor.exe" || true

echo "== Installing Corvia 3.9: wine msiexec /i corvia39.msi /qn, market DK"
wine msiexec /i "$(windows_path build/x86/testdata/corvia39.msi)" /qn ||
    { echo "msiexec failed: Corvia 3.9 is not installed" >&2; exit 1; }
location=$(wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" /v InstallLocation |
           tr -d '\r' | sed -n 's/^ *InstallLocation *REG_SZ *//p')
[ -n "$location" ] || { echo "Corvia 3.9 did not install" >&2; exit 1; }
install=$(winepath -u "$location")
mkdir -p "$install/DATA/Market" "$install/Markets/DK"
printf '<?xml version="1.0" encoding="utf-8"?>\r\n<Market ID="DK01" Name="Denmark"/>\r\n' \
    >"$install/DATA/Market/Market.Pref"
# All 1000 installed market files from the start: runs of N = 100 find the same folder.
cp -r "$run/installed1000/." "$install/Markets/DK/"
echo "   into $location"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# What was measured, and when: the commit (with -dirty for uncommitted changes) or "no git".
if command -v git >/dev/null && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    commit=$(git describe --always --dirty)
else
    commit="no git"
fi
printf 'commit %s\ndate %s\n' "$commit" "$(date -u '+%Y-%m-%d %H:%M UTC')" >"$run/results/measured.txt"
timer=$(windows_path "$run/bin/benchtimer.exe")
results_win=$(windows_path "$run/results")
# time_runs <name> <cycles> <warm-up cycles> { <reset from> <reset to> <exit code> <command> }...
time_runs() {
    local name=$1
    shift
    wine "$timer" "$1" "$2" "$results_win\\$name.txt" "${@:3}"
}

startup=$(windows_path "$run/startup")
echo "== Start-up: Setup.exe /s without a catalogue vs startfloor.exe ($startup_pairs pairs)"
time_runs startup "$startup_pairs" 1 \
    - - -1 "\"$startup\\Setup.exe\" /s" \
    - - -1 "\"$startup\\startfloor.exe\""

echo "== Version query: VerBridge.dll vs direct platform calls ($query_pairs pairs of blocks of $query_calls calls," \
     "then as many with crypt32.dll held)"
(cd "$run/query" && wine querybench.exe "$(windows_path "$run/query/Query.mkt")" "$query_pairs" "$query_calls" \
     "$results_win\\query.txt")

echo "== Updates of 100 and 1000 market files: Setup.exe /s vs updatefloor.exe, plain and complete" \
     "($update_cycles cycles)"
installed_dk="${location%\\}\\Markets\\DK"
floor=$(windows_path "$run/bin/updatefloor.exe")
update_runs=()
for n in 100 1000; do
    medium=$(windows_path "$run/update$n")
    update_runs+=("$(windows_path "$run/installed$n")" "$installed_dk" 0 "\"$medium\\Setup.exe\" /s"
                  "$(windows_path "$run/installed$n")" "$installed_dk" 0
                  "\"$floor\" \"$medium\\Patches\\Markets\\DK\" \"$installed_dk\" $n"
                  "$(windows_path "$run/installed$n")" "$installed_dk" 0
                  "\"$floor\" \"$medium\\Patches\\Markets\\DK\" \"$installed_dk\" $n complete")
done
time_runs warmup 0 1 "${update_runs[@]:0:12}"
time_runs update "$update_cycles" 0 "${update_runs[@]}"

# The last Setup.exe run (N = 1000) must have done the work the row claims.
log="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Temp/PatchInstaller.Log"
if [ -f "$log" ]; then
    tr -d '\r' <"$log" >"$run/results/PatchInstaller.Log"
    copied=$(grep -c 'File copied successfully' "$run/results/PatchInstaller.Log" || true)
    kept=$(grep -c 'skipping copy' "$run/results/PatchInstaller.Log" || true)
    echo "   last Setup.exe run (N = 1000): $copied market files copied, $kept kept (older on the medium);" \
         "last log line: $(tail -n 1 "$run/results/PatchInstaller.Log" | sed 's/^[0-9/]* [0-9:]*  //')"
else
    echo "   last Setup.exe run (N = 1000) left no log"
fi

echo "== MediaTool explain of a 10 MiB log, as the fallback log grows: the N = 1000 update's log, then" \
     "300 start-up runs' logs, again and again ($explain_runs runs)"
mkdir -p "$run/explain"
cp "$bin/MediaTool.exe" "$bin/VerBridge.dll" "$run/explain/"
cp "$log" "$run/explain/update.log"
wine "$run/startup/Setup.exe" /s || true
cp "$log" "$run/explain/startup.log"
for ((i = 0; i < 300; i++)); do cat "$run/explain/startup.log"; done >"$run/explain/startups.log"
: >"$run/explain/big.log"
while (($(stat -c %s "$run/explain/big.log") < 10 << 20)); do
    cat "$run/explain/update.log" "$run/explain/startups.log" >>"$run/explain/big.log"
done
printf 'bytes %s runs %s\n' "$(stat -c %s "$run/explain/big.log")" \
    "$(grep -ac 'm_szSrcDir: ' "$run/explain/big.log")" >"$run/results/explainlog.txt"
explain=$(windows_path "$run/explain")
time_runs explain "$explain_runs" 1 - - 0 "\"$explain\\MediaTool.exe\" explain \"$explain\\big.log\""
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
bash bench/report.sh "$run/results" "$bin/Setup.exe" "$bin/VerBridge.dll" ||
    echo "(the table could not be made from $run/results: a step above did not leave its results)"
echo
echo "Machine: $(nproc) cores, Wine $(wine --version | sed 's/^wine-//'); load average (1, 5, 15 min) before the"
echo "measurements $load_before, after $load_after. Whole command: $(($(date +%s) - started)) s."
exit 0
