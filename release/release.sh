#!/usr/bin/env bash
# The Windows release, as `./dev release` makes it (dev installs what is missing first):
#   build/release/tarsel_hollin-<version>-windows.zip   both DLLs with their import libraries for MinGW and Visual
#       C++, the host program, the header, the .def file, a CMake package, a readme, the build record, the
#       third-party notices and SHA256SUMS of every file
#   build/release/tarsel_hollin-<version>-windows-symbols.zip   the PDB of each DLL and program, by folder and in a
#       symbol server's layout, and the four binaries in that layout
#   build/release/SHA256SUMS                            both archives'
# Rebuilt from the same commit, anywhere, at any time, with the packages the build record names, the unsigned
# archives are the same to the byte: every time stamp is the last commit's (SOURCE_DATE_EPOCH).
#
# Everything is made in build/release.staging and moved to build/release only when every check passed: a failed
# release leaves no build/release at all. Every tool whose output is read runs in the C locale.
#
# Environment:
#   HOLLIN_RELEASE_FROM_CHANGED_TREE=1   build from a tree with uncommitted changes (refused otherwise); the release
#                                        is then named tarsel_hollin-<version>-changed-windows and says so in its
#                                        build record and version resources
#   HOLLIN_SIGN_PKCS12, HOLLIN_SIGN_PASSWORD, HOLLIN_SIGN_TIMESTAMP_URL, HOLLIN_SIGN_CAFILE   signing (sign.sh)
#   release.sh PROJECT-ROOT
set -euo pipefail
# The signing password leaves the environment before anything else runs: the builds, the checks and zip never
# see it. It is handed to the signing step alone (sign.sh, on its standard input).
sign_password=${HOLLIN_SIGN_PASSWORD-}
unset HOLLIN_SIGN_PASSWORD
export LC_ALL=C
unset LANGUAGE
root=$(cd "$1" && pwd)
here=$root/release
llvm=/usr/lib/llvm-14/bin
say() { printf '%s\n' "$*" >&2; }

out=$root/build/release
staging=$root/build/release.staging
work=$root/build/release.work
# Nothing of an earlier release stays to be taken for this one's.
rm -rf "$out" "$staging" "$work"
succeeded=0
cleanup() {
    # A failed or interrupted release leaves neither its staging (signed binaries among it) nor its work folder.
    rm -rf "$work"
    [ "$succeeded" -eq 1 ] || rm -rf "$staging"
}
trap cleanup EXIT
trap 'cleanup; trap - INT; kill -INT $$' INT
trap 'cleanup; trap - TERM; kill -TERM $$' TERM

# The origin: the commit, and whether the tree is that commit's.
changes=$(git -C "$root" status --porcelain --untracked-files=normal)
changed=OFF
if [ -n "$changes" ]; then
    if [ "${HOLLIN_RELEASE_FROM_CHANGED_TREE:-}" != 1 ]; then
        say "release: refused: the tree has uncommitted changes, so the release would not be the commit's:"
        head -n 10 <<<"$changes" >&2
        say "commit them, or set HOLLIN_RELEASE_FROM_CHANGED_TREE=1 for a release named ...-changed-windows"
        exit 1
    fi
    changed=ON
    say "release: from a tree with uncommitted changes (HOLLIN_RELEASE_FROM_CHANGED_TREE=1): named as such"
fi
commit=$(git -C "$root" rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

mkdir -p "$root/build" "$work"
for arch in x64 x86; do
    preset=windows-$arch
    say "== $preset: build"
    log=$root/build/$preset-build.log
    if ! { cmake --preset "$preset" -DHOLLIN_SOURCE_COMMIT="$commit" -DHOLLIN_SOURCE_CHANGED="$changed" &&
        cmake --build --preset "$preset"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        exit 1
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/windows-x64/CMakeCache.txt")
name=tarsel_hollin-$version-windows
[ "$changed" = OFF ] || name=tarsel_hollin-$version-changed-windows
stage=$staging/$name
symbols=$staging/$name-symbols
mkdir -p "$stage/include" "$stage/cmake"
for arch in x64 x86; do
    # The default components (the library and what building against it takes), stripped; of the tools only the
    # host program: the stand-in database library is never shipped. Each binary's PDB from its build.
    cmake --install "$root/build/windows-$arch" --prefix "$work/install-$arch" --strip >/dev/null
    cmake --install "$root/build/windows-$arch" --prefix "$work/tools-$arch" --component tools --strip >/dev/null
    mkdir -p "$stage/$arch" "$symbols/$arch"
    cp "$work/install-$arch/bin/tarsel_hollin.dll" "$work/install-$arch/lib/libtarsel_hollin.dll.a" \
        "$work/install-$arch/lib/tarsel_hollin.lib" "$work/tools-$arch/bin/hollin-enum.exe" "$stage/$arch/"
    cp "$root/build/windows-$arch/session/tarsel_hollin.pdb" "$root/build/windows-$arch/host/hollin-enum.pdb" \
        "$symbols/$arch/"
done
cp "$work/install-x64/include/tarsel_hollin.h" "$stage/include/"
cp "$work/install-x64/lib/tarsel_hollin.def" "$stage/"
cp "$root/build/windows-x64/package/zip/tarsel_hollinConfig.cmake" \
    "$root/build/windows-x64/package/zip/tarsel_hollinConfigVersion.cmake" "$stage/cmake/"
# Texts a Windows user opens: CR LF line ends.
crlf() { sed 's/$/\r/'; }
crlf <"$root/build/windows-x64/package/README.txt" >"$stage/README.txt"
signed=no
[ -z "${HOLLIN_SIGN_PKCS12:-}" ] || signed=yes
"$here/build-record.sh" "$name" "$version" "$commit" "$changed" "$signed" | crlf >"$stage/BUILD-RECORD.txt"
"$here/notices.sh" "$version" | crlf >"$stage/THIRD-PARTY-NOTICES.txt"

if [ "$signed" = yes ]; then
    printf '%s' "$sign_password" | "$here/sign.sh" "$root" "$work" "$stage"/x64/*.dll "$stage"/x64/*.exe \
        "$stage"/x86/*.dll "$stage"/x86/*.exe
else
    say "release: not signed (HOLLIN_SIGN_PKCS12 names no certificate)"
fi
sign_password=

# A symbol server's layouts, of the shipped (signed) binaries: <name>.pdb/<GUID><age>/<name>.pdb, by the identity
# each binary's debug record names, and <name>/<TimeDateStamp><SizeOfImage>/<name>, by its headers, for a
# debugger that opens a minidump without the module's image.
for arch in x64 x86; do
    for binary in tarsel_hollin.dll hollin-enum.exe; do
        identity=$(python3 "$root/tools/pe_identity.py" "$llvm" --pdb "$stage/$arch/$binary")
        pdb=${identity% *}
        key=${identity#* }
        mkdir -p "$symbols/symbols/$pdb/$key"
        cp "$symbols/$arch/$pdb" "$symbols/symbols/$pdb/$key/"
        key=$(python3 "$root/tools/pe_identity.py" "$llvm" --image "$stage/$arch/$binary")
        mkdir -p "$symbols/symbols/$binary/$key"
        cp "$stage/$arch/$binary" "$symbols/symbols/$binary/$key/"
    done
done

# Makes ZIP of FOLDER (a folder of the current directory) the same on every run from the same files: every
# entry's time the last commit's (UTC), files 0644 and folders 0755, entries in byte order, no extra fields.
deterministic_zip() {
    local zip=$1 folder=$2
    find "$folder" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
    find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$zip"
    find "$folder" -type f | sort | TZ=UTC zip -q -X -D -@ "$zip"
}
# One line per file, as sha256sum -c reads it in the archive's folder.
(cd "$stage" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort | xargs -d '\n' sha256sum -- >SHA256SUMS)
(cd "$staging" && deterministic_zip "$name.zip" "$name" && deterministic_zip "$name-symbols.zip" "$name-symbols" &&
    sha256sum -- "$name.zip" "$name-symbols.zip" >SHA256SUMS)
cmake -DZIP="$staging/$name.zip" -DNAME="$name" -DVERSION="$version" -DCOMMIT="$commit" -DCHANGED="$changed" \
    -DSIGNED="$signed" -DSOURCE_DIR="$root" -DLLVM_BIN_DIR="$llvm" -P "$here/CheckRelease.cmake" >&2

mv "$staging" "$out"
succeeded=1
say "release: $out/$name.zip, $out/$name-symbols.zip, $out/SHA256SUMS"
