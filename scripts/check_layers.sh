#!/usr/bin/env bash
# Refuses an include that runs upward: a file under src/<layer>/ may include
# headers of its own layer and of the layers listed before it. The order is
# the one CMakeLists.txt links the layer libraries in.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(core utils diagnostics platform config access files jobs db sync models repositories reports services
  widgets views app)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
while IFS= read -r file; do
  layer=${file#src/}
  layer=${layer%%/*}
  if [ -z "${rank[$layer]+x}" ]; then
    echo "$file: folder src/$layer is not a known layer"
    status=1
    continue
  fi
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%/*}
    if [ -z "${rank[$target]+x}" ]; then
      echo "$file: includes \"${line#*\"} from no known layer"
      status=1
    elif [ "${rank[$target]}" -gt "${rank[$layer]}" ]; then
      echo "$file: $layer must not include ${line#*\"} ($target is above it)"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" | sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^"]*)".*/"\1/')
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

if [ "$status" -eq 0 ]; then
  echo "Layer includes: all run downward."
fi
exit "$status"
