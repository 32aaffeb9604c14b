#!/usr/bin/env bash
# The x86 release in one command: builds Setup.exe, VerBridge.dll and MediaTool.exe,
# checks them, signs them (Authenticode, SHA-256), verifies the signatures
# and writes the release folder: the signed files, the medium template as a zip, SHA256SUMS.
#
# usage: tools/release.sh [--timestamp URL] [--out DIR] [--allow-dirty]
#   --timestamp URL   time-stamp the signatures at this RFC 3161 server (or SIGN_TIMESTAMP_URL);
#                     without one the signatures carry no time stamp
#   --out DIR         the release folder (default: dist in the checkout); replaced as a whole
#   --allow-dirty     build even with uncommitted changes (such a build is no commit's release)
#
# The signing certificate comes from the environment:
#   SIGN_PFX                 a PKCS #12 file with the code-signing certificate and its key
#   SIGN_PFX_PASSWORD        its password, or
#   SIGN_PFX_PASSWORD_FILE   a file that holds the password
#   SIGN_CA_FILE             optional: PEM certificates the signatures are verified against
#                            (default: the system's trusted certificates)
# Without SIGN_PFX a throwaway self-signed certificate is made for this run: such a build is
# for testing only, and the output says so.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd -P)

# What the release ships, from build/x86/bin, each built by the CMake target of its name. One
# whose target this build does not define is left out.
deliverables=(Setup.exe VerBridge.dll MediaTool.exe)
# What the medium template holds beside its folders.
medium_files=(Setup.exe VerBridge.dll)
# The version block each deliverable carries, "file version/product version": the project's
# version, except for VerBridge.dll, which is versioned on its own and keeps its figures.
declare -A pinned_versions=([VerBridge.dll]="1.0.0.1/3.8.0.1")
# Every Windows that Setup.exe's manifest declares: without its entry a newer Windows runs the
# program as if it were written for an older one.
supported_os=("e2011457-1546-43c5-a5fe-008deee3d3f0 Windows Vista"
              "35138b9a-5d96-4fbd-8e2d-a2440225f93a Windows 7"
              "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 Windows 8"
              "1f676c76-80e1-4239-95bb-83d0f6d0da78 Windows 8.1"
              "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a Windows 10 and 11")

die() {
    echo "release: $*" >&2
    exit 1
}
# Ends the run when a check found problems, naming each.
check_problems() {
    [ ${#problems[@]} -eq 0 ] && return 0
    echo "release: $1 failed:" >&2
    printf '  - %s\n' "${problems[@]}" >&2
    exit 1
}
# The last lines of a tool's log, without OpenSSL's internal error stack.
log_tail() { grep -v -E '^[0-9A-F]+:error:' "$1" | tail -n "${2:-4}" | sed 's/^/    /'; }

# Paths given to the release are the caller's, whatever folder it works in.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
timestamp_url=${SIGN_TIMESTAMP_URL:-}
out=$checkout/dist
allow_dirty=false
while [ $# -gt 0 ]; do
    case $1 in
    --timestamp) [ $# -ge 2 ] || die "--timestamp needs a URL"; timestamp_url=$2; shift 2 ;;
    --timestamp=*) timestamp_url=${1#*=}; shift ;;
    --out) [ $# -ge 2 ] || die "--out needs a folder"; out=$(absolute "$2"); shift 2 ;;
    --out=*) out=$(absolute "${1#*=}"); shift ;;
    --allow-dirty) allow_dirty=true; shift ;;
    -h | --help) sed -n '2,/^set -e/{/^set -e/d; s/^# \{0,1\}//; p}' "$0"; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
    esac
done
for variable in SIGN_PFX SIGN_PFX_PASSWORD_FILE SIGN_CA_FILE; do
    [ -z "${!variable:-}" ] || printf -v "$variable" '%s' "$(absolute "${!variable}")"
done
cd "$checkout"
case $timestamp_url in
"" | http://* | https://*) ;;
*) die "the time-stamp server must be an http:// or https:// URL, not: $timestamp_url" ;;
esac
# The release folder is replaced whole: never a folder that is something else.
if [ -e "$out" ] && [ ! -f "$out/SHA256SUMS" ] && [ -n "$(ls -A "$out" 2>/dev/null || echo file)" ]; then
    die "$out exists and is not a release folder (no SHA256SUMS): not replaced"
fi
# A release that fails leaves none behind.
rm -rf "$out"

# Secrets stay in a folder of this run's own (mode 700) and leave with it. The password goes
# to the signing tool as a file, never on a command line that other users can read.
private=$(mktemp -d "${TMPDIR:-/tmp}/release.XXXXXX")
trap 'rm -rf "$private"' EXIT
if [ -n "${SIGN_PFX:-}" ]; then
    [ -f "$SIGN_PFX" ] && [ -r "$SIGN_PFX" ] || die "SIGN_PFX: no readable file $SIGN_PFX"
    if [ -n "${SIGN_PFX_PASSWORD_FILE:-}" ]; then
        [ -f "$SIGN_PFX_PASSWORD_FILE" ] && [ -r "$SIGN_PFX_PASSWORD_FILE" ] ||
            die "SIGN_PFX_PASSWORD_FILE: no readable file $SIGN_PFX_PASSWORD_FILE"
        password_file=$SIGN_PFX_PASSWORD_FILE
    elif [ -n "${SIGN_PFX_PASSWORD+set}" ]; then
        password_file=$private/password
        (umask 077 && printf '%s' "$SIGN_PFX_PASSWORD" >"$password_file")
    else
        die "SIGN_PFX is set but no password is: set SIGN_PFX_PASSWORD or SIGN_PFX_PASSWORD_FILE" \
            "(the release never asks at a prompt)"
    fi
    [ -z "${SIGN_CA_FILE:-}" ] || [ -r "$SIGN_CA_FILE" ] || die "SIGN_CA_FILE: no readable file $SIGN_CA_FILE"
elif [ -n "${SIGN_PFX_PASSWORD+set}${SIGN_PFX_PASSWORD_FILE:-}" ]; then
    die "a PFX password is set but SIGN_PFX is not"
fi
# Nothing the release starts needs the password in its environment.
unset SIGN_PFX_PASSWORD

bash tools/install-deps.sh

work=build/release
rm -rf "$work"
mkdir -p "$work/logs" "$work/unsigned" "$work/signed"

# A release is a commit's: its sources and the time stamps of the medium template's files.
commit=""
if command -v git >/dev/null && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$checkout" ]; then
    commit=$(git rev-parse HEAD)
    if [ -n "$(git status --porcelain)" ]; then
        $allow_dirty || die "the checkout has uncommitted changes: release a commit" \
                            "(--allow-dirty builds one anyway, not for shipping)"
        dirty=" WITH UNCOMMITTED CHANGES"
    fi
    epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
else
    epoch=${SOURCE_DATE_EPOCH:-}
    [ -n "$epoch" ] || die "not a git checkout: set SOURCE_DATE_EPOCH (the time of the medium template's files)"
fi

echo "== Building the x86 release (preset x86) from ${commit:-a folder that is no git checkout}${dirty:-}"
cmake --preset x86 >"$work/logs/configure.log" 2>&1 || { log_tail "$work/logs/configure.log" 20; die "configuring failed"; }
cache=build/x86/CMakeCache.txt
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$cache")
windres=${objdump%objdump}windres
[ -n "$version" ] || die "the project has no version: project(... VERSION x.y.z.w) in CMakeLists.txt"
# A target this build defines is listed by the build's help target.
targets=$(cmake --build --preset x86 --target help)
shipped=()
for file in "${deliverables[@]}"; do
    if grep -q -x "\.\.\. ${file%.*}" <<<"$targets"; then shipped+=("$file")
    else echo "   $file: this build has no target ${file%.*}; left out"; fi
done
for file in "${medium_files[@]}"; do
    [[ " ${shipped[*]} " == *" $file "* ]] || die "this build has no target ${file%.*}"
done
cmake --build --preset x86 --target "${shipped[@]%.*}" >"$work/logs/build.log" 2>&1 ||
    { log_tail "$work/logs/build.log" 20; die "the build failed"; }
for file in "${shipped[@]}"; do
    cp "build/x86/bin/$file" "$work/unsigned/"
    "$windres" -i "$work/unsigned/$file" -O rc >"$work/unsigned/$file.rc" ||
        die "$file: its resources cannot be read"
done
echo "   ${shipped[*]}, version $version"

# One value of a version block, as windres prints it: a fixed one ("FILEVERSION 3, 9, 0, 0")
# as 3.9.0.0, a string one ("VALUE "FileVersion", "3.9.0.0"") as it stands.
fixed_version() { sed -n "s/^ *$2 \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)\$/\1.\2.\3.\4/p" "$1" | head -n 1; }
string_value() { sed -n "s/^ *VALUE \"$2\", \"\(.*\)\"\$/\1/p" "$1" | head -n 1; }
# The application manifest (resource type 24, id 1) as text.
manifest_text() {
    awk '/^1 24 / { inside = 1; next } inside && /^END/ { exit } inside && !/^BEGIN/' "$1" |
        sed 's/^ *"//; s/"$//; s/""/"/g' | tr -d '\n' | sed 's/\\r//g; s/\\n/\n/g'
}

echo "== Checking the version blocks, Setup.exe's manifest and the imports"
problems=()
for file in "${shipped[@]}"; do
    rc=$work/unsigned/$file.rc
    expected=${pinned_versions[$file]:-$version/$version}
    if ! grep -q VERSIONINFO "$rc"; then problems+=("$file has no version block"); continue; fi
    for field in "FILEVERSION FileVersion ${expected%/*}" "PRODUCTVERSION ProductVersion ${expected#*/}"; do
        read -r fixed text wanted <<<"$field"
        found="$(fixed_version "$rc" "$fixed") / \"$(string_value "$rc" "$text")\""
        [ "$found" = "$wanted / \"$wanted\"" ] ||
            problems+=("$file: $fixed / $text is $found, not $wanted$([ -n "${pinned_versions[$file]:-}" ] ||
                       echo ", the project's version (project() in CMakeLists.txt)")")
    done
done
manifest=$(manifest_text "$work/unsigned/Setup.exe.rc")
if [ -z "$manifest" ]; then
    problems+=("Setup.exe carries no application manifest")
else
    grep -q '<requestedExecutionLevel[^>]* level="requireAdministrator"' <<<"$manifest" ||
        problems+=("Setup.exe's manifest does not request the execution level requireAdministrator")
    ! grep -q 'uiAccess="true"' <<<"$manifest" || problems+=("Setup.exe's manifest asks for UI access")
    grep -q "<assemblyIdentity[^>]* version=\"$version\"" <<<"$manifest" ||
        problems+=("Setup.exe's manifest: assemblyIdentity version is not the project's version $version")
    for os in "${supported_os[@]}"; do
        grep -q -i "<supportedOS Id=\"{${os%% *}}\"" <<<"$manifest" ||
            problems+=("Setup.exe's manifest does not declare supportedOS ${os#* } {${os%% *}}")
    done
fi
# The allow-list of system DLLs is the imports test's own.
paths=("${shipped[@]/#/$work/unsigned/}")
if ! cmake -DOBJDUMP="$objdump" "-DBINARIES=$(IFS=';' && echo "${paths[*]}")" \
        -P tests/setup/CheckImports.cmake >"$work/logs/imports.log" 2>&1; then
    problems+=("imports: $(grep -o '[^ /]* imports .*' "$work/logs/imports.log" || log_tail "$work/logs/imports.log")")
fi
check_problems "the checks before signing"
echo "   versions ok, manifest ok (requireAdministrator, ${#supported_os[@]} supportedOS), imports ok"

echo "== Checking that the build is reproducible: a second build from a copy of the sources"
twin=$work/twin
mkdir -p "$twin"
if [ -n "$commit" ]; then
    git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null
else
    tar --exclude=./build --exclude=./dist -cf - .
fi | tar -xf - -C "$twin"
(cd "$twin" && cmake --preset x86 && cmake --build --preset x86 --target "${shipped[@]%.*}") \
    >"$work/logs/twin.log" 2>&1 || { log_tail "$work/logs/twin.log" 20; die "the second build failed"; }
for file in "${shipped[@]}"; do
    if ! cmp -s "$work/unsigned/$file" "$twin/build/x86/bin/$file"; then
        # cmp names the first differing byte, or the shorter file.
        at=$(cmp "$work/unsigned/$file" "$twin/build/x86/bin/$file" 2>&1 | grep -o 'byte [0-9]*\|EOF' || true)
        problems+=("$file differs between build/x86 and $twin/build/x86 (first at ${at/EOF/the end of one}): a time stamp or a folder path gets into the binary")
    fi
done
check_problems "the reproducibility check"
echo "   ${shipped[*]}: byte-identical from $checkout and from $twin"

echo "== Signing (Authenticode, SHA-256)"
if [ -n "${SIGN_PFX:-}" ]; then
    sign_with=(-pkcs12 "$SIGN_PFX" -readpass "$password_file")
    ca_file=${SIGN_CA_FILE:-}
    echo "   certificate: $SIGN_PFX"
else
    ca_file=$work/test-signing-certificate.pem
    (umask 077 && openssl req -x509 -newkey rsa:3072 -sha256 -days 30 -nodes \
        -subj "/O=Valdane/CN=Valdane TEST SIGNING - NOT FOR RELEASE" \
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
        -addext "basicConstraints=critical,CA:FALSE" \
        -keyout "$private/key.pem" -out "$ca_file") >"$work/logs/certificate.log" 2>&1 ||
        { log_tail "$work/logs/certificate.log"; die "making the test certificate failed"; }
    chmod 644 "$ca_file"
    sign_with=(-certs "$ca_file" -key "$private/key.pem")
    echo "   *** No SIGN_PFX: signing with a throwaway self-signed certificate made for this run."
    echo "   *** This build is for TESTING ONLY. Do not ship it."
fi
if [ -n "$timestamp_url" ]; then
    sign_with+=(-ts "$timestamp_url")
    echo "   time stamp: $timestamp_url"
else
    echo "   no time stamp (--timestamp URL or SIGN_TIMESTAMP_URL to add one)"
fi
for file in "${shipped[@]}"; do
    # The description is what the elevation prompt shows as the program's name.
    description=$(string_value "$work/unsigned/$file.rc" FileDescription)
    osslsigncode sign "${sign_with[@]}" -h sha256 -n "${description:-${file%.*}}" \
        -in "$work/unsigned/$file" -out "$work/signed/$file" </dev/null >"$work/logs/sign-$file.log" 2>&1 || {
        log_tail "$work/logs/sign-$file.log"
        die "signing $file failed (wrong password, no PKCS #12 file, or no answer from the time-stamp server?)"
    }
done

echo "== Verifying the signatures"
verify_with=()
[ -z "$ca_file" ] || verify_with=(-CAfile "$ca_file")
for file in "${shipped[@]}"; do
    log=$work/logs/verify-$file.log
    if ! osslsigncode verify "${verify_with[@]}" -in "$work/signed/$file" </dev/null >"$log" 2>&1; then
        problems+=("$file: the signature does not verify$([ -z "$ca_file" ] || echo " against $ca_file"):"$'\n'"$(log_tail "$log" 6)")
    elif [ -n "$timestamp_url" ] && grep -q "Timestamp is not available" "$log"; then
        problems+=("$file: the signature carries no time stamp")
    else
        echo "   $file: $(sed -n 's/^[[:space:]]*Subject: //p' "$log" | head -n 1), verified"
    fi
done
check_problems "the verification of the signatures"

echo "== Writing $out"
stage=$work/dist
mkdir -p "$stage"
cp "${shipped[@]/#/$work/signed/}" "$stage/"
[ -n "${SIGN_PFX:-}" ] || cp "$ca_file" "$stage/"
# The medium template: the layout of a full-installation and an update medium. The zip is the
# same for the same files: sorted entries, the commit's time (in UTC: zip keeps local time),
# fixed modes, no extra fields (-X: no owner ids or Unix times).
name=Corvia-$version-medium
template=$work/medium/$name
mkdir -p "$template/Files" "$template/Patches/Markets"
cp "${medium_files[@]/#/$work/signed/}" "$template/"
# Windows' editors expect CR LF.
sed 's/$/\r/' tools/release/Markets.xml >"$template/Patches/Markets/Markets.xml"
find "$template" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$template" -exec touch -d "@$epoch" {} +
(cd "$work/medium" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$OLDPWD/$stage/$name.zip")
(cd "$stage" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
mkdir -p "$(dirname "$out")"
mv "$stage" "$out"
sed 's/^/   /' "$out/SHA256SUMS"
if [ -z "${SIGN_PFX:-}" ]; then
    echo "== Done: $out holds a TEST build, signed with a throwaway self-signed certificate."
    echo "   FOR TESTING ONLY: not for release. $out/test-signing-certificate.pem verifies it."
else
    echo "== Done: $out holds the release of ${commit:-this folder}${dirty:-}."
fi
