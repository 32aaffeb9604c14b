#!/usr/bin/env bash
# Tests of the release command, tools/release.sh. tools/run-tests.sh runs them after the
# presets' tests: the release builds in build/x86 itself, which it must not do under a running
# CTest. A certificate and PFX of the test's own are made with openssl. Each case prints PASS,
# FAIL with what it saw, or SKIP with why; the last line counts them. It runs in a git checkout
# or in a tree without git (an unpacked source archive).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

work=build/release-selftest
rm -rf "$work"
mkdir -p "$work"
passed=0 failed=0 skipped=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() {
    echo "FAIL: $1"
    shift
    [ $# -eq 0 ] || sed 's/^/    /' "$@"
    failed=$((failed + 1))
}
skip() { echo "SKIP: $1"; skipped=$((skipped + 1)); }

# A release takes the time of the medium template's files from its commit, or, in a tree that
# is no git checkout, from SOURCE_DATE_EPOCH: such a tree's releases here get the time of its
# CMakeLists.txt. The same test as the release's own.
if command -v git >/dev/null && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    in_git=true
else
    in_git=false
    export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(stat -c %Y CMakeLists.txt)}
    echo "== No git checkout: the releases below get SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
fi
# copy_sources <folder>: the sources without build output (in a checkout: its files, ignored
# ones left out).
copy_sources() {
    mkdir -p "$1"
    if $in_git; then
        git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -
    else
        tar --exclude=./build --exclude=./dist -cf - .
    fi | tar -xf - -C "$1"
}
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=Corvia-$version-medium
windows_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }
verifies() { osslsigncode verify -CAfile "$2" -in "$1" </dev/null >/dev/null 2>&1; }

# A code-signing certificate and a PFX under a password with blanks and a quote in it.
password='pfx pass "word" 7'
printf '%s' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 7 -nodes -subj "/CN=Release selftest signer" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout "file:$work/password" \
    -out "$work/signer.pfx"
rm "$work/key.pem"

# The signing tools as the release starts them, their command lines recorded.
mkdir -p "$work/shims"
for tool in osslsigncode openssl; do
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/argv.log"\nexec %s "$@"\n' \
        "$PWD/$work" "$(command -v "$tool")" >"$work/shims/$tool"
    chmod +x "$work/shims/$tool"
done

echo "== A PFX without a password is refused at once, before anything is built"
rc=0
SIGN_PFX=$work/signer.pfx timeout 60 bash tools/release.sh --out "$work/nopassword" \
    </dev/null >"$work/nopassword.out" 2>&1 || rc=$?
if [ $rc -eq 124 ]; then fail "the release waited for a password" "$work/nopassword.out"
elif [ $rc -ne 0 ] && grep -q "SIGN_PFX is set but no password" "$work/nopassword.out" &&
     [ ! -e "$work/nopassword" ]; then pass "no password: exit $rc, $(head -n 1 "$work/nopassword.out")"
else fail "no password: exit $rc" "$work/nopassword.out"; fi

# A copy of the sources: no git checkout, whatever this tree is.
mismatch=$work/mismatch
copy_sources "$mismatch"

echo "== A tree without git and without SOURCE_DATE_EPOCH is refused at once, before anything is built"
rc=0
(cd "$mismatch" && env -u SOURCE_DATE_EPOCH bash tools/release.sh --out dist) >"$work/nogit.out" 2>&1 || rc=$?
if [ $rc -ne 0 ] && grep -q "not a git checkout: set SOURCE_DATE_EPOCH" "$work/nogit.out" &&
        [ ! -e "$mismatch/dist" ] && [ ! -e "$mismatch/build/x86" ]; then
    pass "no git, no SOURCE_DATE_EPOCH: exit $rc, $(tail -n 1 "$work/nogit.out")"
else fail "no git, no SOURCE_DATE_EPOCH: exit $rc" "$work/nogit.out"; fi

echo "== A checkout with uncommitted changes is refused without --allow-dirty"
if $in_git; then
    # A clone of this checkout's commit, with this tree's release command in it (a change) and
    # a new file.
    dirty=$work/dirty
    git clone -q "$PWD" "$dirty"
    cp tools/release.sh "$dirty/tools/release.sh"
    echo "not committed" >"$dirty/uncommitted.txt"
    rc=0
    (cd "$dirty" && env -u SOURCE_DATE_EPOCH bash tools/release.sh --out dist) >"$work/dirty.out" 2>&1 || rc=$?
    if [ $rc -ne 0 ] && grep -q "the checkout has uncommitted changes" "$work/dirty.out" &&
            [ ! -e "$dirty/dist" ] && [ ! -e "$dirty/build/x86" ]; then
        pass "uncommitted changes: exit $rc, nothing built"
    else fail "uncommitted changes: exit $rc" "$work/dirty.out"; fi
else
    skip "uncommitted changes: only a git checkout has them, and this tree is none"
fi

echo "== A version block that is not the project's version stops the release before signing"
# The copy's project version, one higher in its last part.
bumped=${version%.*}.$((${version##*.} + 1))
sed -i "s/^\(project(.* VERSION \)$version/\1$bumped/" "$mismatch/CMakeLists.txt"
rc=0
(cd "$mismatch" && SOURCE_DATE_EPOCH=0 bash tools/release.sh --out dist) >"$work/mismatch.out" 2>&1 || rc=$?
if [ $rc -ne 0 ] && grep -q "Setup.exe: FILEVERSION / FileVersion is $version / \"$version\", not $bumped" \
        "$work/mismatch.out" && [ ! -e "$mismatch/dist" ] && [ -z "$(ls -A "$mismatch/build/release/signed" 2>/dev/null)" ]; then
    pass "project $bumped, Setup.exe $version: refused, nothing signed"
else fail "version mismatch: exit $rc" "$work/mismatch.out"; fi

echo "== Release signed with a PFX (password in the environment)"
rc=0
PATH=$PWD/$work/shims:$PATH SIGN_PFX=$work/signer.pfx SIGN_PFX_PASSWORD=$password SIGN_CA_FILE=$work/cert.pem \
    bash tools/release.sh --allow-dirty --out "$work/dist-pfx" </dev/null >"$work/pfx.out" 2>&1 || rc=$?
pfx=$work/dist-pfx
if [ $rc -ne 0 ]; then fail "PFX release: exit $rc" "$work/pfx.out"
else
    listing=$(cd "$pfx" && LC_ALL=C ls | tr '\n' ' ')
    expected="$name.zip MediaTool.exe SHA256SUMS Setup.exe VerBridge.dll "
    [ "$listing" = "$expected" ] && pass "PFX release: $listing" || fail "PFX release holds $listing, not $expected"

    sums=$( (cd "$pfx" && sha256sum -c SHA256SUMS) 2>&1) &&
        [ "$(wc -l <"$pfx/SHA256SUMS")" -eq $(($(ls "$pfx" | wc -l) - 1)) ] &&
        pass "SHA256SUMS covers every other file: $(echo $sums)" || fail "SHA256SUMS: $sums"

    entries=$(unzip -Z1 "$pfx/$name.zip" | tr '\n' ' ')
    expected="$name/ $name/Files/ $name/Patches/ $name/Patches/Markets/ $name/Patches/Markets/Markets.xml"
    expected+=" $name/Setup.exe $name/VerBridge.dll "
    [ "$entries" = "$expected" ] && pass "medium template: $entries" || fail "medium template holds $entries"

    unzip -q "$pfx/$name.zip" -d "$work/template"
    cmp -s "$work/template/$name/Setup.exe" "$pfx/Setup.exe" && verifies "$pfx/Setup.exe" "$work/cert.pem" &&
        verifies "$pfx/VerBridge.dll" "$work/cert.pem" &&
        pass "signed by the PFX's certificate, the template's Setup.exe is the signed one" ||
        fail "the signed files do not verify against the PFX's certificate"

    if grep -q -F "$password" "$work/pfx.out" "$work/argv.log"; then
        fail "the password appears in the output or on a command line" "$work/argv.log"
    elif ! grep -q -- "-readpass" "$work/argv.log"; then fail "osslsigncode was not given the password file" "$work/argv.log"
    elif grep -q -i "testing only" "$work/pfx.out"; then fail "a PFX release says it is for testing only" "$work/pfx.out"
    else pass "the password is on no command line and in no output ($(grep -c . "$work/argv.log") tool runs)"; fi
fi

echo "== A signed file with one byte changed fails verification"
for file in Setup.exe VerBridge.dll; do
    [ -f "$pfx/$file" ] || { fail "$file: no signed file"; continue; }
    cp "$pfx/$file" "$work/tampered-$file"
    at=$(($(stat -c %s "$pfx/$file") / 3))
    byte=$(od -An -tu1 -j "$at" -N1 "$pfx/$file" | tr -d ' ')
    printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$work/tampered-$file" bs=1 seek="$at" conv=notrunc 2>/dev/null
    if ! cmp -s "$pfx/$file" "$work/tampered-$file" && verifies "$pfx/$file" "$work/cert.pem" &&
            ! verifies "$work/tampered-$file" "$work/cert.pem"; then
        pass "$file with byte $at changed: verification fails"
    else fail "$file with byte $at changed still verifies"; fi
done

echo "== Release with the throwaway certificate (no SIGN_PFX)"
rc=0
bash tools/release.sh --allow-dirty --out "$work/dist-test" </dev/null >"$work/test.out" 2>&1 || rc=$?
test_dist=$work/dist-test
if [ $rc -eq 0 ] && grep -q "TESTING ONLY" "$work/test.out" && grep -q "^== Done: .* TEST build" "$work/test.out" &&
        verifies "$test_dist/Setup.exe" "$test_dist/test-signing-certificate.pem" &&
        verifies "$test_dist/VerBridge.dll" "$test_dist/test-signing-certificate.pem" &&
        ! verifies "$test_dist/Setup.exe" "$work/cert.pem"; then
    pass "test release: says TESTING ONLY, verifies against its own test-signing-certificate.pem only"
else fail "test release: exit $rc" "$work/test.out"; fi

echo "== The signed Setup.exe runs the sample update as the unsigned one does"
# tools/run-sample.sh installs the product in a Wine prefix of its own and runs the update;
# once with the build's files, once with the signed ones. The logs lose their time stamps.
for binaries in build/x86/bin "$test_dist"; do
    label=$([ "$binaries" = build/x86/bin ] && echo unsigned || echo signed)
    if bash tools/run-sample.sh "$binaries" >"$work/sample-$label.out" 2>&1 &&
            cmp -s build/x86/sample/update/Setup.exe "$binaries/Setup.exe"; then
        sed -E 's/^[0-9]+\/[0-9]+ [0-9]+:[0-9]+:[0-9]+  //' build/x86/sample/PatchInstaller.Log >"$work/log-$label"
        cat build/x86/sample/Setup.out build/x86/sample/update/MsiExec.Exe.calls >"$work/run-$label"
    else
        echo "(the $label run failed)" >"$work/log-$label"
        cat "$work/sample-$label.out" >>"$work/log-$label"
    fi
done
if cmp -s "$work/log-unsigned" "$work/log-signed" && cmp -s "$work/run-unsigned" "$work/run-signed" &&
        grep -q "^Update installed successfully.$" "$work/log-signed"; then
    pass "same log ($(wc -l <"$work/log-signed") lines), exit code, output and patch command line"
else
    diff "$work/log-unsigned" "$work/log-signed" >"$work/log.diff" || true
    diff "$work/run-unsigned" "$work/run-signed" >>"$work/log.diff" || true
    fail "the signed and the unsigned run differ" "$work/log.diff"
fi

echo "== The medium template's catalogue loads in Setup.exe"
cmake --build --preset x86 --target launcher >/dev/null
state=$PWD/$work/wine
trap 'sh tests/wine/session.sh stop "$state" >/dev/null' EXIT
sh tests/wine/session.sh start "$state" >"$work/session.out" 2>&1 || fail "Wine did not start" "$work/session.out"
template=$work/template/$name
output=$(WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$(cat "$state/display")" \
         wine build/x86/bin/launcher.exe --env 'TMP=C:\template' --env 'TEMP=C:\template' -- \
         "$(windows_path "$template")\\Setup.exe" /s 2>&1 | tr -d '\r' || true)
log=$state/prefix/drive_c/template/PatchInstaller.Log
if grep -q "^exit code: 0$" <<<"$output" && [ -f "$log" ] &&
        grep -q "ProductCode: {00000000-0000-0000-0000-000000000000}" "$log" &&
        ! grep -q "Could not load" "$log"; then
    pass "template medium: exit code 0, catalogue loaded ($(grep -c . "$log") log lines)"
else
    { echo "$output"; [ -f "$log" ] && cat "$log"; } >"$work/template.out"
    fail "the template's catalogue does not load" "$work/template.out"
fi

echo "release-selftest: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
