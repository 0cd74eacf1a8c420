#!/usr/bin/env bash
# The folders are layers: a file includes its own folder's headers and those of the layers
# below it, never above, so no two folders depend on each other. With a build folder, mwctl's
# link line is checked too: it links no library of the window.
#   usage: check-layers.sh [SOURCE_DIR] [BUILD_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
build=${2:-}

# Each folder with the folders it may include besides itself.
declare -A may=(
  [config]=""
  [catalogue]="config"
  [store]="config catalogue"
  [device]="config catalogue"
  [platform]="config catalogue device"
  [core]="config catalogue store device platform"
  [pages]="config catalogue store device platform core"
  [app]="config catalogue store device platform core pages"
  [tools]="config catalogue store device platform core"
)

status=0
for folder in "${!may[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}; rest=${hit#*:}; line=${rest%%:*}
    target=$(sed -E 's/.*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$rest")
    [ "$target" = "$folder" ] && continue
    [ -d "$root/$target" ] || continue   # not one of ours
    case " ${may[$folder]} " in *" $target "*) continue ;; esac
    echo "${file#"$root"/}:$line: $folder/ may not include $target/ (it may include: ${may[$folder]:-nothing})"
    status=1
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include "[^/"]+/' --include='*.h' --include='*.cpp' "$root/$folder" || true)
done

# The store is the core's own: no front end builds with the definitions that open its headers,
# nor reaches past the core's view the way tests may.
while IFS= read -r hit; do
  file=${hit%%:*}; rest=${hit#*:}; line=${rest%%:*}
  echo "${file#"$root"/}:$line: a front end may not reach the store past the application core"
  status=1
done < <(grep -rnE 'MW_(CORE|STORE)_INTERNALS|CoreTestAccess' "$root/app" "$root/pages" "$root/tools" 2>/dev/null || true)

if [ -n "$build" ]; then
  # Ninja keeps the link line in build.ninja, Make in the target's link.txt.
  if [ -f "$build/build.ninja" ]; then
    line=$(awk '/^build bin\/mwctl:/ { found = 1 } found && /LINK_LIBRARIES/ { print; exit }' "$build/build.ninja")
  else
    line=$(cat "$(find "$build" -path '*/CMakeFiles/mwctl.dir/link.txt' | head -n 1)" 2>/dev/null || true)
  fi
  window=$(grep -oE 'lib(mw_app|mw_gui|mw_qt|mw_pages[a-z_]*)\.a' <<<"$line" | sort -u | tr '\n' ' ' || true)
  if [ -z "$line" ]; then
    echo "no link line of mwctl under $build"; status=1
  elif [ -n "$window" ]; then
    echo "mwctl links libraries of the window: $window"; status=1
  fi
fi
exit $status
