#!/usr/bin/env bash
# Each module includes only its own headers and those of the modules below it:
# numtheory <- codec, keygen, factor <- recover <- app (recover also reads codec's key record). Usage: check-layering.sh SOURCE_DIR
set -euo pipefail
cd "$1"
declare -A allowed=(
  [numtheory]="numtheory"
  [codec]="codec numtheory"
  [keygen]="keygen numtheory"
  [factor]="factor numtheory"
  [recover]="recover factor codec numtheory"
  [app]="app recover codec keygen factor numtheory"
)
status=0
for module in "${!allowed[@]}"; do
  while IFS=: read -r file _ include; do
    used=${include#*\"}
    used=${used%%/*}
    if [[ " ${allowed[$module]} " != *" $used "* ]]; then
      echo "$file: $include: $module/ may use only ${allowed[$module]}" >&2
      status=1
    fi
  done < <(grep -Hn '^#include "[a-z]*/' "$module"/*.h "$module"/*.cpp 2>/dev/null || true)
done
exit "$status"
