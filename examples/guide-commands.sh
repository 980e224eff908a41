#!/usr/bin/env bash
# Runs the veskdba commands of the given guide chapters, in their order, in a
# new empty folder, with the built tool first on PATH; any command that fails
# fails the run. The files a reader brings along (photo.png) are made first.
#   guide-commands.sh TOOL CHAPTER...
set -euo pipefail

tool="$(cd "$(dirname "$1")" && pwd)"
shift
chapters=()
for chapter in "$@"; do
    chapters+=("$(cd "$(dirname "$chapter")" && pwd)/$(basename "$chapter")")
done

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
export PATH="$tool:$PATH"
head -c 5000 /dev/urandom >photo.png

commands="$(sed -n 's/^    \(veskdba .*\)$/\1/p' "${chapters[@]}")"
test -n "$commands"
while IFS= read -r command; do
    printf '$ %s\n' "$command"
    bash -c "$command"
done <<<"$commands"
cmp photo.png out.png
