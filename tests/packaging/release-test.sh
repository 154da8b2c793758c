#!/usr/bin/env bash
# The release as ./dev test checks it, after the Windows legs (their builds are reused; Wine's server runs):
#  1. signed: a throwaway certificate authority and code-signing certificate made here with openssl, and
#     ./dev release signing with them. Every binary of the zip verifies against that authority, a copy with one
#     byte changed and an unsigned binary do not, the signed host programs and DLLs still list the sample
#     database under Wine, and the password shows in no output or log.
#  2. reproducible: an unsigned ./dev release, whose binaries are the signed ones without their signatures;
#     the shipped x64 files and their PDBs built again from a copy of the sources in another folder, minutes
#     later, the same to the byte; a second unsigned ./dev release, the same zips to the byte as the first.
#  3. the release step: refused from a changed tree; under French and Turkish locales; the signing password in no
#     build tool's environment and its file gone after an interrupt; an expired certificate and one not for code
#     signing refused with the reason, leaving no build/release and no signed binary; a signature without a time
#     stamp said to stop verifying when the certificate expires.
#  4. the zip's CMake package: examples/consumer built against the unpacked zip for x64 and x86 with MinGW-w64
#     and run under Wine; a Visual C++ toolchain of each architecture gets that architecture's tarsel_hollin.lib.
# A developer's tree has uncommitted changes: every release here is then made with HOLLIN_RELEASE_FROM_CHANGED_TREE=1,
# as the override documents, and is named ...-changed-windows; in CI's clean clone it is the commit's release.
# Prints "release: ok (...)" last, or says what failed and exits non-zero.
#   release-test.sh PROJECT-ROOT
set -euo pipefail
root=$1
# The Wine programs (wine_binary) and windows_path.
. "$root/cmake/wine.sh"
work=$root/build/release-test
release=$root/build/release
rm -rf "$work"
mkdir -p "$work"
say() { printf '%s\n' "$*" >&2; }
fail() {
    say "release test: $*"
    exit 1
}
# Fails unless the failed release named by $1 left no build/release, no staging and no work folder.
no_release_left() {
    local folder
    for folder in "$release" "$root/build/release.staging" "$root/build/release.work"; do
        [ ! -e "$folder" ] || fail "$1 left ${folder#"$root/"}"
    done
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/windows-x64/CMakeCache.txt")
name=tarsel_hollin-$version-windows
if [ -n "$(git -C "$root" status --porcelain --untracked-files=normal)" ]; then
    export HOLLIN_RELEASE_FROM_CHANGED_TREE=1
    name=tarsel_hollin-$version-changed-windows
fi

# 1. Signed.
pki=$work/pki
mkdir -p "$pki"
(
    cd "$pki"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=tarsel_hollin test CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=tarsel_hollin test signer" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
    openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
        -extfile signer.ext 2>/dev/null
)
HOLLIN_SIGN_PASSWORD=$(openssl rand -hex 16)
export HOLLIN_SIGN_PASSWORD
# From the environment, as the release reads it: never on a command line.
openssl pkcs12 -export -inkey "$pki/signer.key" -in "$pki/signer.pem" -certfile "$pki/ca.pem" -out "$pki/signer.p12" \
    -passout env:HOLLIN_SIGN_PASSWORD
HOLLIN_SIGN_PKCS12=$pki/signer.p12 HOLLIN_SIGN_CAFILE=$pki/ca.pem "$root/dev" release >"$work/signed-release.log" 2>&1 ||
    { tail -n 30 "$work/signed-release.log" >&2; fail "the signed release failed"; }
grep -q '^release: signed 4 binaries' "$work/signed-release.log" || fail "the signed release did not say it signed 4 binaries"
grep -q '^release: no time stamp (HOLLIN_SIGN_TIMESTAMP_URL unset): these signatures stop verifying when the certificate expires' \
    "$work/signed-release.log" || fail "the release signed without a time stamp did not say what that means"
if grep -rqF "$HOLLIN_SIGN_PASSWORD" "$work/signed-release.log" "$release"; then
    fail "the signing password shows in the release's output or files"
fi
unset HOLLIN_SIGN_PASSWORD
mkdir -p "$work/signed"
(cd "$work/signed" && unzip -q "$release/$name.zip")
signed=$work/signed/$name
for binary in x64/tarsel_hollin.dll x64/hollin-enum.exe x86/tarsel_hollin.dll x86/hollin-enum.exe; do
    osslsigncode verify -CAfile "$pki/ca.pem" -in "$signed/$binary" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "$binary of the signed release does not verify"; }
done
# One byte of the code changed, past the headers: the signature's digest no longer matches.
cp "$signed/x64/tarsel_hollin.dll" "$work/tampered.dll"
printf '\xcc' | dd of="$work/tampered.dll" bs=1 seek=8192 conv=notrunc status=none
cmp -s "$work/tampered.dll" "$signed/x64/tarsel_hollin.dll" && fail "the tampered copy equals the signed DLL"
if osslsigncode verify -CAfile "$pki/ca.pem" -in "$work/tampered.dll" >"$work/verify.log" 2>&1; then
    fail "a signed DLL with one byte changed still verifies"
fi

# The signed host program of each folder, with the signed DLL beside it, over the sample database.
sample=$root/examples/sample-db/products.json
for arch in x64 x86; do
    wine=$(wine_binary "$arch")
    kiln=$(windows_path "$root/build/windows-$arch/kiln_standin")
    TARSEL_KILN_STANDIN_DATA=$(windows_path "$sample") WINEDEBUG=-all "$wine" "$signed/$arch/hollin-enum.exe" --search-dir "$kiln" \
        >"$work/signed-$arch.txt" 2>"$work/signed-$arch.err" || { cat "$work/signed-$arch.err" >&2; fail "the signed $arch host failed"; }
    tr -d '\r' <"$work/signed-$arch.txt" | diff - "$root/tests/host/expected/sample-table.txt" >&2 ||
        fail "the signed $arch host and DLL do not list the sample database"
done

# 2. Reproducible. The unsigned release, and an unsigned binary does not verify.
"$root/dev" release >"$work/first-release.log" 2>&1 || { tail -n 30 "$work/first-release.log" >&2; fail "the unsigned release failed"; }
grep -q '^release: not signed' "$work/first-release.log" || fail "the unsigned release did not say it is unsigned"
mkdir -p "$work/first"
cp "$release/$name.zip" "$release/$name-symbols.zip" "$work/first/"
if osslsigncode verify -CAfile "$pki/ca.pem" -in "$release/$name/x64/tarsel_hollin.dll" >"$work/verify.log" 2>&1; then
    fail "an unsigned DLL verifies: the verification shows nothing"
fi
# A signed binary is its unsigned build and a signature: without the signature, the same bytes.
for binary in x64/tarsel_hollin.dll x64/hollin-enum.exe x86/tarsel_hollin.dll x86/hollin-enum.exe; do
    osslsigncode remove-signature -in "$signed/$binary" -out "$work/unsigned.bin" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "cannot remove the signature of $binary"; }
    cmp -s "$work/unsigned.bin" "$release/$name/$binary" || fail "$binary signed, without its signature, is not the unsigned build"
    rm -f "$work/unsigned.bin"
done

# The shipped x64 files again, from a copy of the sources at a longer path, with the release's commit time.
elsewhere=$work/another/folder/tarsel_hollin
mkdir -p "$elsewhere"
(cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf - --) | tar -xf - -C "$elsewhere"
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
changed=OFF
[ -z "${HOLLIN_RELEASE_FROM_CHANGED_TREE:-}" ] || changed=ON
(
    cd "$elsewhere"
    cmake --preset windows-x64 -DHOLLIN_BUILD_TESTS=OFF -DHOLLIN_SOURCE_COMMIT="$(git -C "$root" rev-parse HEAD)" \
        -DHOLLIN_SOURCE_CHANGED=$changed >"$work/another-configure.log" 2>&1
    cmake --build --preset windows-x64 --target tarsel_hollin hollin-enum tarsel_hollin_visualcpp_import \
        >"$work/another-build.log" 2>&1
    cmake --install build/windows-x64 --prefix "$work/another-install" --strip >"$work/another-install.log"
    # As the tools' install strips it (that would also want the stand-in database library built).
    x86_64-w64-mingw32-strip -o "$work/another-install/bin/hollin-enum.exe" build/windows-x64/host/hollin-enum.exe
) || { tail -n 30 "$work"/another-*.log >&2; fail "the build in another folder failed"; }
for pair in bin/tarsel_hollin.dll:tarsel_hollin.dll bin/hollin-enum.exe:hollin-enum.exe \
    lib/libtarsel_hollin.dll.a:libtarsel_hollin.dll.a lib/tarsel_hollin.lib:tarsel_hollin.lib; do
    cmp "$work/another-install/${pair%%:*}" "$release/$name/x64/${pair#*:}" >&2 ||
        fail "x64/${pair#*:} built in another folder differs from the release's"
done
# The PDBs too (their GUID is in the binaries' debug records, so the binaries would differ first).
for pdb in session/tarsel_hollin.pdb host/hollin-enum.pdb; do
    cmp "$elsewhere/build/windows-x64/$pdb" "$root/build/windows-x64/$pdb" >&2 ||
        fail "${pdb##*/} built in another folder differs from this build's"
done

# 3. The release step. Refused from a changed tree: in a clean tree an untracked file makes it changed.
probe=
if [ -z "${HOLLIN_RELEASE_FROM_CHANGED_TREE:-}" ]; then
    probe=$root/release-refusal-probe
    : >"$probe"
fi
rc=0
env -u HOLLIN_RELEASE_FROM_CHANGED_TREE "$root/dev" release >"$work/refused-release.log" 2>&1 || rc=$?
[ -z "$probe" ] || rm -f "$probe"
[ "$rc" -ne 0 ] || fail "a release from a changed tree was not refused"
grep -q '^release: refused: the tree has uncommitted changes' "$work/refused-release.log" ||
    { cat "$work/refused-release.log" >&2; fail "the refused release did not say why"; }
no_release_left "a refused release"

# A French and a Turkish locale (made here, in a folder of the test's own) change neither the release nor its checks.
locales=$work/locales
mkdir -p "$locales"
for locale in fr_FR tr_TR; do
    localedef -i "$locale" -f UTF-8 "$locales/$locale.UTF-8" 2>/dev/null || true
    [ -d "$locales/$locale.UTF-8" ] || fail "cannot make the $locale.UTF-8 locale"
done
LOCPATH=$locales LC_ALL=fr_FR.UTF-8 x86_64-w64-mingw32-objdump -f "$root/build/windows-x64/session/tarsel_hollin.dll" |
    grep -q 'format de fichier' || fail "objdump does not speak French in fr_FR.UTF-8: the locale test would show nothing"
for locale in fr_FR tr_TR; do
    LOCPATH=$locales LANG=$locale.UTF-8 LC_ALL=$locale.UTF-8 LANGUAGE=${locale%_*} "$root/dev" release \
        >"$work/release-$locale.log" 2>&1 || { tail -n 30 "$work/release-$locale.log" >&2; fail "the release fails in $locale.UTF-8"; }
done

# The signing password in no environment of the release's tools (the build, the checks, zip, the signer itself),
# and its file gone once the release ends: tools on PATH that write down their environment, then run the real one.
shims=$work/shims
mkdir -p "$shims" "$work/environments" "$work/tmp"
for tool in cmake zip osslsigncode openssl; do
    printf '#!/bin/sh\nenv >"%s/%s.$$"\nexec %s "$@"\n' "$work/environments" "$tool" "$(command -v "$tool")" >"$shims/$tool"
    chmod +x "$shims/$tool"
done
HOLLIN_SIGN_PASSWORD=$(openssl rand -hex 16)
export HOLLIN_SIGN_PASSWORD
openssl pkcs12 -export -inkey "$pki/signer.key" -in "$pki/signer.pem" -certfile "$pki/ca.pem" -out "$pki/again.p12" \
    -passout env:HOLLIN_SIGN_PASSWORD
PATH=$shims:$PATH TMPDIR=$work/tmp HOLLIN_SIGN_PKCS12=$pki/again.p12 HOLLIN_SIGN_CAFILE=$pki/ca.pem "$root/dev" release \
    >"$work/shimmed-release.log" 2>&1 || { tail -n 30 "$work/shimmed-release.log" >&2; fail "the release with shims failed"; }
for tool in cmake zip osslsigncode openssl; do
    ls "$work/environments/$tool".* >/dev/null 2>&1 || fail "$tool never ran: the environment check would show nothing"
done
if grep -lF "$HOLLIN_SIGN_PASSWORD" "$work"/environments/* >&2; then
    fail "the signing password is in the environment of the tools above"
fi
[ -z "$(ls -A "$work/tmp")" ] || fail "the release left files in its temporary folder: $(ls -A "$work/tmp")"

# Interrupted while it signs (an osslsigncode that waits): the password file is gone, and no release is left.
mkdir -p "$work/slow" "$work/tmp-interrupted"
printf '#!/bin/sh\n: >"%s"\nexec sleep 120\n' "$work/signing" >"$work/slow/osslsigncode"
chmod +x "$work/slow/osslsigncode"
set -m
PATH=$work/slow:$PATH TMPDIR=$work/tmp-interrupted HOLLIN_SIGN_PKCS12=$pki/again.p12 "$root/dev" release \
    >"$work/interrupted-release.log" 2>&1 &
interrupted=$!
set +m
for _ in $(seq 600); do
    [ -e "$work/signing" ] && break
    kill -0 "$interrupted" 2>/dev/null || break
    sleep 0.5
done
[ -e "$work/signing" ] || { kill -TERM -- -"$interrupted" 2>/dev/null || true; fail "the interrupted release never began to sign"; }
ls "$work"/tmp-interrupted/*/password >/dev/null 2>&1 || fail "no password file while signing: the interrupt test would show nothing"
kill -INT -- -"$interrupted"
rc=0
wait "$interrupted" || rc=$?
[ "$rc" -ne 0 ] || fail "the interrupted release exited 0"
[ -z "$(ls -A "$work/tmp-interrupted")" ] || fail "an interrupted signing left $(ls -A "$work"/tmp-interrupted/*)"
no_release_left "an interrupted release"

# Certificates that cannot give a signature that verifies: refused, with the reason, and no release left. And a
# signature that does not verify (against another authority), found after signing: no signed binary left either.
cat >"$pki/ca.cnf" <<CONFIG
[ca]
default_ca = test
[test]
database = $pki/index.txt
new_certs_dir = $pki
serial = $pki/serial
default_md = sha256
policy = any
x509_extensions = signer
[any]
commonName = supplied
[signer]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
CONFIG
: >"$pki/index.txt"
echo 1000 >"$pki/serial"
openssl ca -batch -config "$pki/ca.cnf" -cert "$pki/ca.pem" -keyfile "$pki/ca.key" -in "$pki/signer.csr" \
    -out "$pki/expired.pem" -startdate 20200101000000Z -enddate 20200102000000Z -notext 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >"$pki/server.ext"
openssl x509 -req -in "$pki/signer.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -out "$pki/server.pem" \
    -days 2 -extfile "$pki/server.ext" 2>/dev/null
for certificate in expired server; do
    openssl pkcs12 -export -inkey "$pki/signer.key" -in "$pki/$certificate.pem" -certfile "$pki/ca.pem" \
        -out "$pki/$certificate.p12" -passout env:HOLLIN_SIGN_PASSWORD
done
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/other.key" -out "$pki/other.pem" -days 2 \
    -subj "/CN=another test CA" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
# case | PKCS#12 file | authority to verify against | the reason the release must give
for case in "expired|expired.p12|ca.pem|expired on Jan  2 00:00:00 2020 GMT" \
    "server|server.p12|ca.pem|is not for code signing (extended key usage: TLSWebServerAuthentication)" \
    "other-authority|again.p12|other.pem|release: the signature of tarsel_hollin.dll does not verify:"; do
    IFS='|' read -r certificate p12 cafile reason <<<"$case"
    rc=0
    HOLLIN_SIGN_PKCS12=$pki/$p12 HOLLIN_SIGN_CAFILE=$pki/$cafile "$root/dev" release >"$work/$certificate-release.log" 2>&1 ||
        rc=$?
    [ "$rc" -ne 0 ] || fail "a release signed in the case $certificate succeeded"
    grep -qF "$reason" "$work/$certificate-release.log" ||
        { tail -n 20 "$work/$certificate-release.log" >&2; fail "the release in the case $certificate did not say [$reason]"; }
    no_release_left "the release refused in the case $certificate"
done
# A check of the release that fails (sha256sum --check, made to fail): still no build/release.
mkdir -p "$work/failing"
printf '#!/bin/sh\ncase " $* " in *" --check "*) exit 1 ;; esac\nexec %s "$@"\n' "$(command -v sha256sum)" >"$work/failing/sha256sum"
chmod +x "$work/failing/sha256sum"
rc=0
PATH=$work/failing:$PATH "$root/dev" release >"$work/failing-check-release.log" 2>&1 || rc=$?
[ "$rc" -ne 0 ] || fail "a release whose check failed succeeded"
grep -q 'sha256sum --check of the archive' "$work/failing-check-release.log" ||
    { tail -n 20 "$work/failing-check-release.log" >&2; fail "the release did not fail at its checksum check"; }
no_release_left "a release whose check failed"
unset HOLLIN_SIGN_PASSWORD

# 4. The zip's CMake package, unpacked (the signed zip's): the example consumer, built by the MinGW-w64 toolchain of
# each architecture, finds it there, links the import library of that architecture and runs under Wine.
for arch in x64 x86; do
    wine=$(wine_binary "$arch")
    cmake -DPREFIX="$signed" -DPACKAGE_DIR="$signed/cmake" -DSOURCE_DIR="$root/examples/consumer" \
        -DBINARY_DIR="$work/consumer-$arch" -DGENERATOR=Ninja -DMAKE_PROGRAM="$(command -v ninja)" -DBUILD_TYPE=Release \
        "-DC_FLAGS=-Wall -Wextra -Werror" -DTOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
        "-DEMULATOR=$root/cmake/wine-run.sh|$wine" -P "$root/tests/packaging/ConsumeInstalled.cmake" \
        >"$work/consumer-$arch.log" 2>&1 || { tail -n 30 "$work/consumer-$arch.log" >&2; fail "the $arch consumer of the zip's package failed"; }
    grep -q "IMPORTED_IMPLIB.*$arch/libtarsel_hollin.dll.a\|$signed/$arch/libtarsel_hollin.dll.a" "$work/consumer-$arch/build.ninja" ||
        fail "the $arch consumer did not link $arch/libtarsel_hollin.dll.a of the zip"
done

# A Visual C++ toolchain (clang for the msvc targets; configured only, with no C runtime to link) gets the .lib of
# its architecture, the DLL and the header's folder.
for target in "x64|x86_64-pc-windows-msvc" "x86|i686-pc-windows-msvc"; do
    arch=${target%%|*}
    probe_dir=$work/probe-$arch
    cmake -S "$root/tests/packaging/package-probe" -B "$probe_dir" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
        -DCMAKE_C_COMPILER=/usr/lib/llvm-14/bin/clang -DCMAKE_C_COMPILER_TARGET="${target#*|}" \
        -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -Dtarsel_hollin_DIR="$signed/cmake" >"$work/probe-$arch.log" 2>&1 ||
        { tail -n 30 "$work/probe-$arch.log" >&2; fail "the zip's package does not configure for ${target#*|}"; }
    printf 'IMPORTED_IMPLIB=%s\nIMPORTED_LOCATION=%s\nINTERFACE_INCLUDE_DIRECTORIES=%s\n' "$signed/$arch/tarsel_hollin.lib" \
        "$signed/$arch/tarsel_hollin.dll" "$signed/include" | diff - "$probe_dir/chosen.txt" >&2 ||
        fail "the zip's package gives ${target#*|} the files above"
done

# Again, later: the same archives to the byte.
"$root/dev" release >"$work/second-release.log" 2>&1 || { tail -n 30 "$work/second-release.log" >&2; fail "the second release failed"; }
for zip in "$name.zip" "$name-symbols.zip"; do
    cmp "$work/first/$zip" "$release/$zip" >&2 || fail "$zip of a second run differs from the first's"
done
printf 'release: ok (signed and verified, a changed byte refused, signed binaries list the sample under Wine and '
printf 'are the unsigned ones without their signatures; '
printf 'reproducible: x64 binaries, import libraries and PDBs of another folder identical, zips of two runs identical; '
printf 'refused from a changed tree, the same under French and Turkish locales, the password in no tool'"'"'s environment '
printf 'and its file gone after an interrupt, expired and non-code-signing certificates refused; '
printf 'the zip'"'"'s CMake package consumed for x64 and x86)\n'
