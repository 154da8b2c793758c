#!/usr/bin/env bash
# Prints the build record of a release (BUILD-RECORD.txt in the zip): the commit, whether the tree was that
# commit's, SOURCE_DATE_EPOCH, and the Debian package version of every tool and runtime that shaped a byte of
# the release. Everything in it comes from the commit and the installed packages, nothing from the time or the
# machine, so that a rebuild with the same packages gives the same record.
#   build-record.sh NAME VERSION COMMIT CHANGED(ON|OFF) SIGNED(yes|no)
set -euo pipefail
export LC_ALL=C
name=$1 version=$2 commit=$3 changed=$4 signed=$5

# Each package and what it gave the release's bytes.
packages=(
    "clang-14|the compiler of every object"
    "lld-14|the linker of every binary and PDB"
    "llvm-14|llvm-dlltool: the Visual C++ import libraries"
    "g++-mingw-w64-x86-64-posix|libstdc++ linked into the x64 binaries, and the C++ headers"
    "gcc-mingw-w64-x86-64-posix|libgcc and the start-up objects of the x64 binaries"
    "g++-mingw-w64-i686-posix|libstdc++ linked into the x86 binaries, and the C++ headers"
    "gcc-mingw-w64-i686-posix|libgcc and the start-up objects of the x86 binaries"
    "mingw-w64-x86-64-dev|the MinGW-w64 runtime and import libraries of the x64 binaries"
    "mingw-w64-i686-dev|the MinGW-w64 runtime and import libraries of the x86 binaries"
    "mingw-w64-common|the Windows headers"
    "binutils-mingw-w64-x86-64|windres (version resources) and strip of the x64 binaries"
    "binutils-mingw-w64-i686|windres (version resources) and strip of the x86 binaries"
    "libcli11-dev|CLI11, compiled into hollin-enum.exe"
    "nlohmann-json3-dev|nlohmann-json, compiled into hollin-enum.exe"
    "python3|the rewrite of libstdc++.a's unwind sections"
    "zip|the archives"
)
[ "$signed" = no ] || packages+=("osslsigncode|the Authenticode signatures")

printf 'Build record of %s\n\n' "$name"
printf 'version: %s\n' "$version"
printf 'commit: %s\n' "$commit"
if [ "$changed" = ON ]; then
    printf 'tree: changed: built with uncommitted changes (HOLLIN_RELEASE_FROM_CHANGED_TREE=1); this release cannot be\n'
    printf '  rebuilt from the commit alone\n'
else
    printf 'tree: clean: the commit'"'"'s files as they are\n'
fi
printf 'SOURCE_DATE_EPOCH: %s (%s)\n' "$SOURCE_DATE_EPOCH" "$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
printf 'signed: %s\n' "$signed"
printf '\nDebian packages (name, version, what they gave):\n'
for entry in "${packages[@]}"; do
    package=${entry%%|*}
    installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || {
        printf 'build-record: %s is not installed\n' "$package" >&2
        exit 1
    }
    printf '  %s %s: %s\n' "$package" "$installed" "${entry#*|}"
done
