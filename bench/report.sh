#!/usr/bin/env bash
# Prints the benchmark's table, and the platform's costs behind it, from the result files
# of bench/run.sh.
# usage: report.sh <results folder> <Setup.exe> <VerBridge.dll>
set -euo pipefail
results=$1 setup=$2 bridge=$3
startup=$results/startup.txt query=$results/query.txt update=$results/update.txt
measured=$results/measured.txt

# "median min max" of the numbers on standard input, one per line.
stats() {
    sort -g | awk '{ v[NR] = $1 }
        END {
            if (NR == 0) { print "nan nan nan"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.6g %.6g %.6g\n", m, v[1], v[NR]
        }'
}
# Field i of the lines of a file that start with a tag: column <file> <tag> <i>.
column() { tr -d '\r' <"$1" | awk -v t="$2" -v i="$3" '$1 == t { print $i }'; }
# Field i / field j of the same lines, one ratio per line: ratios <file> <tag> <i> <j>.
ratios() { tr -d '\r' <"$1" | awk -v t="$2" -v i="$3" -v j="$4" '$1 == t && $j > 0 { print $i / $j }'; }
count_of() { tr -d '\r' <"$2" | grep -c "$1" || true; }
profile() { tr -d '\r' <"$1" | awk -v n="$2" '$1 == "profile" && $2 == n { print $3 }'; }
fmt() { awk -v x="$1" -v d="$2" 'BEGIN { printf "%.*f", d, x }'; }
calc() { awk "BEGIN { printf \"%.6g\", $1 }"; }
le() { awk -v x="$1" -v y="$2" 'BEGIN { exit !(x <= y) }'; }
verdict() { if le "$1" "$2"; then echo "met"; else echo "**missed**"; fi; }
spread() { echo "$(fmt "$1" "$4") ($(fmt "$2" "$4")–$(fmt "$3" "$4"))"; }
# median (min–max) of a series on standard input, with d decimals: summary <d>
summary() { local m lo hi; read -r m lo hi < <(stats); spread "$m" "$lo" "$hi" "$1"; }

# timed_row <figure> <floor> <file> <tag> <A field> <B field> <unit> <decimals> <target> <runs>
# Prints one row; leaves the medians in A_MEDIAN and B_MEDIAN.
timed_row() {
    local figure=$1 floor=$2 file=$3 tag=$4 a=$5 b=$6 unit=$7 digits=$8 target=$9 runs=${10}
    local a_med a_min a_max b_med b_min b_max ratio bad
    read -r a_med a_min a_max < <(column "$file" "$tag" "$a" | stats)
    read -r b_med b_min b_max < <(column "$file" "$tag" "$b" | stats)
    ratio=$(calc "$a_med / $b_med")
    A_MEDIAN=$a_med B_MEDIAN=$b_med
    bad=$(count_of unexpected "$file")
    [ "$bad" = 0 ] || runs="$runs; $bad with an unexpected exit code"
    echo "| $figure | $floor | $(spread "$a_med" "$a_min" "$a_max" "$digits") $unit" \
         "| $(spread "$b_med" "$b_min" "$b_max" "$digits") $unit | $(fmt "$ratio" 2)" \
         "| $(ratios "$file" "$tag" "$a" "$b" | summary 2) | $runs | ≤ $target | $(verdict "$ratio" "$target") |"
}

# size <file> <limit in KiB>
size() {
    local bytes
    bytes=$(stat -c %s "$1")
    echo "$(basename "$1") $(fmt "$(calc "$bytes / 1024")" 1) KiB: $(verdict "$bytes" $(($2 * 1024)))"
}

# The commit and time of the measurement, as run.sh wrote them.
stamp() { tr -d '\r' <"$measured" 2>/dev/null | sed -n "s/^$1 //p" || true; }
commit=$(stamp commit) date=$(stamp date)
echo "A = the product, B = its floor, run in turn (A B A B ...; each update size: product, floor,"
echo "complete floor) in one Wine prefix. Times: median (min–max) over the runs. A/B per pair: median"
echo "(min–max) of each pair's own ratio. Verdicts use the ratio of the medians."
echo
echo "Measured at commit ${commit:-(not recorded)} on ${date:-(no date recorded)}:"
echo
echo "| Figure (A) | Floor (B) | A | B | A/B of medians | A/B per pair | Runs | Target | Result |"
echo "|---|---|---|---|---|---|---|---|---|"

sizes="$(size "$setup" 64), $(size "$bridge" 24)"
case $sizes in *missed*) result="**missed**" ;; *) result=met ;; esac
echo "| Sizes, x86 release | — | $sizes | — | — | — | — | Setup.exe ≤ 64 KiB, VerBridge.dll ≤ 24 KiB | $result |"

timed_row "Start-up: \`Setup.exe /s\`, no catalogue (exit -1)" \
    "COM, DOMDocument 3.0, failed load of a missing file, one log line" \
    "$startup" cycle 2 3 ms 1 1.2 "$(count_of '^cycle' "$startup") pairs of processes"

read -r _ library_version direct_version < <(tr -d '\r' <"$query" | grep '^version' || echo "version ? ?")
same=""
[ "$library_version" = "$direct_version" ] && [ "$library_version" != "(none)" ] ||
    same="; THE TWO READ DIFFERENT VERSIONS"
calls=$(column "$query" calls 2)
timed_row "Version query, cold: LoadLibraryW, \`GetVersion\`, FreeLibrary; 50 KiB file ($library_version)" \
    "acquire context, import key, decrypt, DOM document, load, 3 attributes ($direct_version)" \
    "$query" pair 2 3 "ms/call" 2 1.3 \
    "$(count_of '^pair' "$query") pairs of blocks of $calls calls, one process$same"
timed_row "Same, with crypt32.dll held by the process (as msi.dll holds it in Setup.exe)" \
    "the same, crypt32.dll held as well" "$query" heldpair 2 3 "ms/call" 2 1.3 \
    "$(count_of '^heldpair' "$query") pairs of blocks of $calls calls, same process"

# Per cycle: Setup.exe, floor, complete floor for N = 100 (fields 2-4), the same for N = 1000 (5-7).
cycles=$(count_of '^cycle' "$update")
floor="per file: 2 direct version reads, 1 CopyFileW (crypt32.dll held, as in Setup.exe)"
complete="complete floor: the floor, plus per file 2 × LoadLibraryW+FreeLibrary of VerBridge.dll (bare name,"
complete+=" one per version read) and msi.dll loaded once from the system folder"
timed_row "Update, N = 100: \`Setup.exe /s\`, 50 newer + 50 older" "$floor" \
    "$update" cycle 2 3 ms 0 1.3 "$cycles pairs of processes"
a100=$A_MEDIAN b100=$B_MEDIAN
timed_row "Update, N = 100, against the complete floor" "$complete" \
    "$update" cycle 2 4 ms 0 1.1 "$cycles pairs of processes"
c100=$B_MEDIAN
timed_row "Update, N = 1000: \`Setup.exe /s\`, 500 newer + 500 older" "$floor" \
    "$update" cycle 5 6 ms 0 1.3 "$cycles pairs of processes"
a1000=$A_MEDIAN b1000=$B_MEDIAN
timed_row "Update, N = 1000, against the complete floor" "$complete" \
    "$update" cycle 5 7 ms 0 1.1 "$cycles pairs of processes"
c1000=$B_MEDIAN
scaling=$(calc "$a1000 / $a100")
echo "| Update scaling: time(1000) / time(100) of \`Setup.exe\`; per cycle: $(ratios "$update" cycle 5 2 | summary 2)" \
     "| the floor's; per cycle: $(ratios "$update" cycle 6 3 | summary 2)" \
     "| $(fmt "$scaling" 2) | $(fmt "$(calc "$b1000 / $b100")" 2) | — | — |" \
     "$cycles cycles (100 and 1000 run next to each other) | ≤ 11 | $(verdict "$scaling" 11) |"

# MediaTool explain of a 10 MiB log, when run.sh measured it: one program, an absolute target.
explain=$results/explain.txt
if [ -f "$explain" ]; then
    read -r _ log_bytes _ log_runs < <(tr -d '\r' <"$results/explainlog.txt")
    read -r e_med e_min e_max < <(column "$explain" cycle 2 | stats)
    echo "| \`MediaTool explain\` of a log of $(fmt "$(calc "$log_bytes / 1048576")" 1) MiB, $log_runs runs | —" \
         "| $(spread "$e_med" "$e_min" "$e_max" 0) ms | — | — | — | $(count_of '^cycle' "$explain") runs" \
         "| ≤ 1000 ms | $(verdict "$e_med" 1000) |"
fi

acquire=$(profile "$query" acquire_context)
acquire_held=$(profile "$query" acquire_context_crypt32_held)
direct=$(profile "$query" direct_query)
held=$(profile "$query" getversion_library_held)
echo
echo "Where the time goes (ms per operation, measured in the version-query process," \
     "$(column "$query" profile 4 | head -n 1) operations each):"
echo "- CryptAcquireContextW+CryptReleaseContext: $(fmt "$acquire" 2) when nothing holds crypt32.dll" \
     "(Wine then loads and unloads crypt32, bcrypt and rsaenh for each context), $(fmt "$acquire_held" 2)" \
     "when crypt32.dll is held. A direct query: $(fmt "$direct" 2), the context" \
     "$(fmt "$(calc "100 * $acquire / $direct")" 0) % of it; with crypt32.dll held" \
     "$(fmt "$(profile "$query" direct_query_crypt32_held)" 2)."
echo "- The rest of a direct query: file read $(fmt "$(profile "$query" read_file)" 2)," \
     "import key+decrypt $(fmt "$(profile "$query" import_key_decrypt)" 2)," \
     "CoCreateInstance DOMDocument 3.0 $(fmt "$(profile "$query" create_dom_document)" 2)," \
     "DOM load+3 attributes $(fmt "$(profile "$query" dom_load_and_read)" 2)."
echo "- VerBridge.dll: LoadLibraryW+FreeLibrary $(fmt "$(profile "$query" library_load_free)" 2); GetVersion" \
     "with the library kept loaded $(fmt "$held" 2) ($(fmt "$(calc "$held / $direct")" 2)× a direct query);" \
     "load+GetVersion+free with crypt32.dll held $(fmt "$(profile "$query" library_query_crypt32_held)" 2)."
per_a=$(calc "($a1000 - $a100) / 900") per_b=$(calc "($b1000 - $b100) / 900") per_c=$(calc "($c1000 - $c100) / 900")
echo "- Update, per market file (medians, N = 100 to 1000): Setup.exe $(fmt "$per_a" 2) ms, floor" \
     "$(fmt "$per_b" 2) ms, complete floor $(fmt "$per_c" 2) ms; the rest of time(100): Setup.exe" \
     "$(fmt "$(calc "$a100 - 100 * $per_a")" 0) ms, floor $(fmt "$(calc "$b100 - 100 * $per_b")" 0) ms," \
     "complete floor $(fmt "$(calc "$c100 - 100 * $per_c")" 0) ms."
