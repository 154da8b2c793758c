#!/usr/bin/env bash
# Prints the third-party notices of a release (THIRD-PARTY-NOTICES.txt in the zip): for each binary the code of
# others that it contains, and for each such component its Debian package, version and the licence texts from
# the package's copyright file (/usr/share/doc/<package>/copyright), and the common licence it refers to.
#   notices.sh VERSION
set -euo pipefail
export LC_ALL=C
version=$1

# component | what it is | licence | the packages it comes from (x64, x86) | common licence texts it names
components=(
    "gcc|The GCC runtime libraries: libgcc and the GNU C++ library (libstdc++), linked statically|GPL-3.0 with the GCC Runtime Library Exception 3.1|gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix|GPL-3"
    "mingw|The MinGW-w64 runtime: start-up code, C runtime additions|Zope Public License 2.1, public domain and the permissive licences listed below|mingw-w64-x86-64-dev mingw-w64-i686-dev|"
    "winpthreads|winpthreads, the MinGW-w64 POSIX threads library, linked statically|MIT-style (listed below)|mingw-w64-x86-64-dev mingw-w64-i686-dev|"
    "cli11|CLI11, the command-line parser (header-only, compiled in)|BSD-3-Clause|libcli11-dev|"
    "json|nlohmann-json, the JSON library (header-only, compiled in)|MIT|nlohmann-json3-dev|"
)
# Which components each binary contains: the DLL links the C and C++ runtimes and takes its thread primitives from
# its own code; the host program links winpthreads as well and compiles in its two header-only libraries.
binaries=(
    "x64\\tarsel_hollin.dll, x86\\tarsel_hollin.dll|gcc mingw"
    "x64\\hollin-enum.exe, x86\\hollin-enum.exe|gcc mingw winpthreads cli11 json"
)

shown=()
field() { cut -d '|' -f "$2" <<<"$1"; }

printf 'Third-party notices of tarsel_hollin %s for Windows\n\n' "$version"
printf 'The binaries of this release contain, besides tarsel_hollin'"'"'s own code, the code named below.\n\n'
for entry in "${binaries[@]}"; do
    printf '%s contain:\n' "$(field "$entry" 1)"
    for id in $(field "$entry" 2); do
        for component in "${components[@]}"; do
            [ "$(field "$component" 1)" = "$id" ] || continue
            printf '  - %s\n' "$(field "$component" 2)"
        done
    done
    printf '\n'
done

for component in "${components[@]}"; do
    printf '%s\n' "================================================================================"
    printf '%s\n' "$(field "$component" 2)"
    printf 'Licence: %s\n' "$(field "$component" 3)"
    printf 'Debian packages:'
    for package in $(field "$component" 4); do
        printf ' %s %s;' "$package" "$(dpkg-query -W -f='${Version}' "$package")"
    done
    printf '\n'
    for package in $(field "$component" 4); do
        file=/usr/share/doc/$package/copyright
        [ -f "$file" ] || { printf 'notices: %s has no copyright file\n' "$package" >&2; exit 1; }
        # Packages of one source share their copyright file: each text once.
        digest=$(sha256sum <"$file")
        if [[ " ${shown[*]-} " == *" ${digest%% *} "* ]]; then
            printf '\n(the copyright file of %s: the same text, given above)\n' "$package"
            continue
        fi
        shown+=("${digest%% *}")
        printf '\n--- the copyright file of %s (/usr/share/doc/%s/copyright) ---\n\n' "$package" "$package"
        cat "$file"
    done
    for licence in $(field "$component" 5); do
        printf '\n--- /usr/share/common-licenses/%s, which the file above refers to ---\n\n' "$licence"
        cat "/usr/share/common-licenses/$licence"
    done
    printf '\n'
done
