#!/usr/bin/env bash
# Each module includes only its own headers and those of the modules below it:
# numtheory <- codec, keygen, factor <- recover <- app (recover also reads codec's key record).
# factor/'s wings (siqs/, lattice/) use factor/ and numtheory/ but never each other.
# Usage: check-layering.sh SOURCE_DIR
set -euo pipefail
cd "$1"
declare -A allowed=(
  [numtheory]="numtheory"
  [codec]="codec numtheory"
  [keygen]="keygen numtheory"
  [factor]="factor factor/siqs factor/lattice numtheory"
  [factor/siqs]="factor/siqs factor numtheory"
  [factor/lattice]="factor/lattice factor numtheory"
  [recover]="recover factor factor/siqs factor/lattice codec numtheory"
  [app]="app recover codec keygen factor factor/siqs factor/lattice numtheory"
)
status=0
for module in "${!allowed[@]}"; do
  while IFS=: read -r file _ include; do
    used=${include#*\"}
    used=${used%\"*}
    used=${used%/*}
    if [[ " ${allowed[$module]} " != *" $used "* ]]; then
      echo "$file: $include: $module/ may use only ${allowed[$module]}" >&2
      status=1
    fi
  done < <(grep -Hn '^#include "[a-z]*/' "$module"/*.h "$module"/*.cpp 2>/dev/null || true)
done
# A folder of sources that the table does not name would go unchecked.
while read -r folder; do
  folder=${folder#./}
  if [[ -z "${allowed[$folder]+set}" ]]; then
    echo "$folder/: a folder of sources with no layering rule" >&2
    status=1
  fi
done < <(find numtheory codec keygen factor recover app -name '*.cpp' -printf '%h\n' | sort -u)
exit "$status"
