#!/usr/bin/env bash
# Prints the benchmark's table, and the platform's fixed costs behind it, from the result
# files of bench/run.sh.
# usage: report.sh <results folder> <Setup.exe> <VerBridge.dll>
set -euo pipefail
results=$1 setup=$2 bridge=$3

# "median min max" of the numbers on standard input, one per line.
stats() {
    sort -g | awk '{ v[NR] = $1 }
        END {
            if (NR == 0) { print "nan nan nan"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.6g %.6g %.6g\n", m, v[1], v[NR]
        }'
}
# The A times (column 2), B times (3) or A/B ratios ("ratio") of a file's lines tagged
# $TAG ("pair" unless set).
column() {
    if [ "$2" = ratio ]; then awk -v t="${TAG:-pair}" '$1 == t && $3 > 0 { print $2 / $3 }' "$1"
    else awk -v t="${TAG:-pair}" -v c="$2" '$1 == t { print $c }' "$1"; fi
}
count_of() { grep -c "$1" "$2" || true; }
profile() { awk -v n="$2" '$1 == "profile" && $2 == n { print $3 }' "$1"; }
fmt() { awk -v x="$1" -v d="$2" 'BEGIN { printf "%.*f", d, x }'; }
calc() { awk "BEGIN { printf \"%.6g\", $1 }"; }
le() { awk -v x="$1" -v y="$2" 'BEGIN { exit !(x <= y) }'; }
verdict() { if le "$1" "$2"; then echo "met"; else echo "**missed**"; fi; }
spread() { echo "$(fmt "$1" "$4") ($(fmt "$2" "$4")–$(fmt "$3" "$4"))"; }

# timed_row <figure> <floor> <result file> <unit> <decimals> <target ratio> <runs text>
# Prints the row; leaves the medians in A_MEDIAN and B_MEDIAN.
timed_row() {
    local figure=$1 floor=$2 file=$3 unit=$4 digits=$5 target=$6 runs=$7 ratio bad
    local a_med a_min a_max b_med b_min b_max r_med r_min r_max
    read -r a_med a_min a_max < <(column "$file" 2 | stats)
    read -r b_med b_min b_max < <(column "$file" 3 | stats)
    read -r r_med r_min r_max < <(column "$file" ratio | stats)
    ratio=$(calc "$a_med / $b_med")
    A_MEDIAN=$a_med B_MEDIAN=$b_med
    bad=$(count_of unexpected "$file")
    [ "$bad" = 0 ] || runs="$runs; $bad with an unexpected exit code"
    echo "| $figure | $floor | $(spread "$a_med" "$a_min" "$a_max" "$digits") $unit" \
         "| $(spread "$b_med" "$b_min" "$b_max" "$digits") $unit | $(fmt "$ratio" 2)" \
         "| $(spread "$r_med" "$r_min" "$r_max" 2) | $runs | ≤ $target | $(verdict "$ratio" "$target") |"
}

# size_verdict <file> <limit in KiB>
size_verdict() {
    local bytes
    bytes=$(stat -c %s "$1")
    echo "$(basename "$1") $(fmt "$(calc "$bytes / 1024")" 1) KiB: $(verdict "$bytes" $(($2 * 1024)))"
}
pairs() { count_of '^pair' "$1"; }
query=$results/query.txt

echo "A = the product, B = its floor, run alternately (A B A B ...) in one Wine prefix. Times: median"
echo "(min–max) over the pairs. A/B per pair: median (min–max) of each pair's ratio. Verdicts use the"
echo "ratio of the medians."
echo
echo "| Figure (A) | Floor (B) | A | B | A/B of medians | A/B per pair | Runs | Target | Result |"
echo "|---|---|---|---|---|---|---|---|---|"
sizes="$(size_verdict "$setup" 64), $(size_verdict "$bridge" 24)"
case $sizes in *missed*) size_result="**missed**" ;; *) size_result=met ;; esac
echo "| Sizes, x86 release | — | $sizes | — | — | — | — | Setup.exe ≤ 64 KiB, VerBridge.dll ≤ 24 KiB | $size_result |"
timed_row "Start-up: \`Setup.exe /s\`, no catalogue (exit -1)" \
    "COM, DOMDocument 3.0, failed load of a missing file, one log line" \
    "$results/startup.txt" ms 1 1.2 "$(pairs "$results/startup.txt") pairs of processes"
read -r _ library_version direct_version < <(grep '^version' "$query" || echo "version ? ?")
same=""
[ "$library_version" = "$direct_version" ] && [ "$library_version" != "(none)" ] ||
    same="; THE TWO READ DIFFERENT VERSIONS"
timed_row "Version query, cold: LoadLibraryW, \`GetVersion\`, FreeLibrary; 50 KiB file ($library_version)" \
    "acquire context, import key, decrypt, DOM document, load, 3 attributes ($direct_version)" \
    "$query" "ms/call" 2 1.3 \
    "$(pairs "$query") pairs of blocks of $(awk '$1 == "calls" { print $2 }' "$query") calls, one process$same"
TAG=heldpair timed_row "Same, with crypt32.dll held by the process, as msi.dll holds it in Setup.exe" \
    "the same, crypt32.dll held as well" "$query" "ms/call" 2 1.3 \
    "$(count_of '^heldpair' "$query") pairs of blocks, same process"
timed_row "Update, N = 100: \`Setup.exe /s\`, 50 newer + 50 older" \
    "per file: 2 direct version reads, 1 CopyFileW (crypt32.dll held, as in Setup.exe)" \
    "$results/update100.txt" ms 0 1.3 "$(pairs "$results/update100.txt") pairs of processes"
a100=$A_MEDIAN b100=$B_MEDIAN
timed_row "Update, N = 1000: \`Setup.exe /s\`, 500 newer + 500 older" \
    "per file: 2 direct version reads, 1 CopyFileW (crypt32.dll held, as in Setup.exe)" \
    "$results/update1000.txt" ms 0 1.3 "$(pairs "$results/update1000.txt") pairs of processes"
a1000=$A_MEDIAN b1000=$B_MEDIAN
scaling=$(calc "$a1000 / $a100")
echo "| Update scaling: time(1000) / time(100) of \`Setup.exe\` | the floor's: $(fmt "$(calc "$b1000 / $b100")" 2)" \
     "| $(fmt "$scaling" 2) | $(fmt "$(calc "$b1000 / $b100")" 2) | — | — | medians of the rows above | ≤ 11" \
     "| $(verdict "$scaling" 11) |"

# What a query costs, piece by piece, in the same process (ms per operation).
acquire=$(profile "$query" acquire_context)
acquire_held=$(profile "$query" acquire_context_crypt32_held)
load=$(profile "$query" library_load_free)
held=$(profile "$query" getversion_library_held)
direct=$(profile "$query" direct_query)
echo
echo "Where the time goes (ms per operation, measured in the version-query process," \
     "$(awk '$1 == "profile" { print $4; exit }' "$query") operations each):"
echo "- CryptAcquireContextW+CryptReleaseContext: $(fmt "$acquire" 2) when nothing holds crypt32.dll" \
     "(Wine then loads and unloads crypt32, bcrypt and rsaenh for each context), $(fmt "$acquire_held" 2) when" \
     "crypt32.dll is held. Direct query in all: $(fmt "$direct" 2), of which the context is" \
     "$(fmt "$(calc "100 * $acquire / $direct")" 0) %; with crypt32.dll held" \
     "$(fmt "$(profile "$query" direct_query_crypt32_held)" 2)."
echo "- Rest of a direct query: file read $(fmt "$(profile "$query" read_file)" 2)," \
     "import key+decrypt $(fmt "$(profile "$query" import_key_decrypt)" 2)," \
     "CoCreateInstance DOMDocument 3.0 $(fmt "$(profile "$query" create_dom_document)" 2)," \
     "DOM load+3 attributes $(fmt "$(profile "$query" dom_load_and_read)" 2)."
echo "- VerBridge.dll: LoadLibraryW+FreeLibrary $(fmt "$load" 2); GetVersion with the library kept loaded" \
     "$(fmt "$held" 2) ($(fmt "$(calc "$held / $direct")" 2)× a direct query); load+GetVersion+free with" \
     "crypt32.dll held $(fmt "$(profile "$query" library_query_crypt32_held)" 2)."
per_a=$(calc "($a1000 - $a100) / 900") per_b=$(calc "($b1000 - $b100) / 900")
echo "- Update, per market file (from N = 100 to N = 1000): Setup.exe $(fmt "$per_a" 2) ms, floor" \
     "$(fmt "$per_b" 2) ms; the rest of time(100): Setup.exe $(fmt "$(calc "$a100 - 100 * $per_a")" 0) ms," \
     "floor $(fmt "$(calc "$b100 - 100 * $per_b")" 0) ms."
