#!/usr/bin/env bash
# The release as ./dev test checks it, after the Windows legs (their builds are reused; Wine's server runs):
#  1. signed: a throwaway certificate authority and code-signing certificate made here with openssl, and
#     ./dev release signing with them. Every binary of the zip verifies against that authority, a copy with one
#     byte changed and an unsigned binary do not, the signed host programs and DLLs still list the sample
#     database under Wine, and the password shows in no output or log.
#  2. reproducible: an unsigned ./dev release, whose binaries are the signed ones without their signatures;
#     the shipped x64 files and their PDBs built again from a copy of the sources in another folder, minutes
#     later, the same to the byte; a second unsigned ./dev release, the same zips to the byte as the first.
# Prints "release: ok (...)" last, or says what failed and exits non-zero.
#   release-test.sh PROJECT-ROOT
set -euo pipefail
root=$1
work=$root/build/release-test
release=$root/build/release
rm -rf "$work"
mkdir -p "$work"
say() { printf '%s\n' "$*" >&2; }
fail() {
    say "release test: $*"
    exit 1
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/windows-x64/CMakeCache.txt")
name=tarsel_hollin-$version-windows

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
if grep -rqF "$HOLLIN_SIGN_PASSWORD" "$work/signed-release.log" "$root/build/release-verify.log" "$release"; then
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
    wine=/usr/lib/wine/wine64
    [ "$arch" = x64 ] || wine=/usr/lib/wine/wine
    kiln="Z:${root//\//\\}\\build\\windows-$arch\\kiln_standin"
    TARSEL_KILN_STANDIN_DATA="Z:${sample//\//\\}" WINEDEBUG=-all "$wine" "$signed/$arch/hollin-enum.exe" --search-dir "$kiln" \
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
(
    cd "$elsewhere"
    cmake --preset windows-x64 -DHOLLIN_BUILD_TESTS=OFF >"$work/another-configure.log" 2>&1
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

# Again, later: the same archives to the byte.
"$root/dev" release >"$work/second-release.log" 2>&1 || { tail -n 30 "$work/second-release.log" >&2; fail "the second release failed"; }
for zip in "$name.zip" "$name-symbols.zip"; do
    cmp "$work/first/$zip" "$release/$zip" >&2 || fail "$zip of a second run differs from the first's"
done
printf 'release: ok (signed and verified, a changed byte refused, signed binaries list the sample under Wine and '
printf 'are the unsigned ones without their signatures; '
printf 'reproducible: x64 binaries, import libraries and PDBs of another folder identical, zips of two runs identical)\n'
