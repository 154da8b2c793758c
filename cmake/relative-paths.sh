#!/usr/bin/env bash
# Runs a compile or link of the Windows builds with the project's folder named relative to the build folder:
#   relative-paths.sh PROJECT-DIR RELATIVE-DIR COMMAND [ARG...]
# clang 14 records each compile's command line in the CodeView data, and lld its own, in the PDB, whose GUID
# the DLL's debug record carries: an absolute project folder there would make a build in another folder give
# another PDB and so another DLL. Every PROJECT-DIR/ in an argument becomes RELATIVE-DIR/ (the same files,
# seen from the build folder, where the build runs each command), and so does an argument ending in PROJECT-DIR
# (-I PROJECT-DIR).
project=$1 relative=$2
shift 2
arguments=()
for argument in "$@"; do
    argument=${argument//"$project/"/"$relative/"}
    [[ $argument != *"$project" ]] || argument=${argument%"$project"}$relative
    arguments+=("$argument")
done
exec "${arguments[@]}"
