# shellcheck shell=sh
# Sourced by the project's scripts (sh or bash): the Wine programs the project runs Windows programs with, and
# the Windows path Wine gives a Linux path. cmake/Wine.cmake asks this file for the programs, so that their
# paths are written here alone.
# shellcheck disable=SC2034 # for the scripts that source this file
wine_dir=/usr/lib/wine
wine64=$wine_dir/wine64
wine32=$wine_dir/wine
wineserver=$wine_dir/wineserver

# wine_binary ARCH: the Wine program that runs Windows programs of ARCH: x86 or x64, or a preset or build folder
# named for one (windows-x86).
wine_binary() {
    case $1 in
    *x86*) printf '%s\n' "$wine32" ;;
    *x64*) printf '%s\n' "$wine64" ;;
    *) echo "wine_binary: '$1' names no Windows architecture (x64, x86)" >&2; return 1 ;;
    esac
}

# windows_path PATH: the Windows path Wine maps the absolute Linux PATH to, on the drive that maps the Linux
# root ("Z:\...").
windows_path() {
    # shellcheck disable=SC1003 # a lone backslash, not an escaped quote
    printf 'Z:%s\n' "$1" | tr / '\\'
}
