#!/usr/bin/env bash
# The floors' #include arrows point down only. Each folder may include its
# own headers and those of the folders listed for it below; anything else is
# an arrow running back up (or sideways where it must not), printed with the
# line it stands on. The libraries of the desktop (SDL, X11, PulseAudio) are
# included inside platform/ only. tests/, bench/ and tools/ may include all.
#
#   usage: tools/check_includes.sh [SOURCE_DIR]     exit 0 clean, 1 otherwise
set -u
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

# Bottom up, as the README's Layout table tells them.
floors=(resources platform state gfx audio analysis meter measure room plot files views ui app)
declare -A may=(
    [resources]="resources"
    [platform]="platform resources"
    [state]="state platform"
    [gfx]="gfx state platform"
    [audio]="audio state platform"
    [analysis]="analysis gfx audio state platform"
    [meter]="meter"
    [measure]="measure meter"
    [room]="room meter measure"
    [plot]="plot"
    [files]="files gfx state platform"
    [views]="views analysis audio gfx state platform"
    [ui]="ui gfx state platform"
    [app]="app views ui files plot room measure meter analysis audio gfx state platform resources"
)

status=0
for floor in "${floors[@]}"; do
    [ -d "$root/$floor" ] || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        text=${rest#*:}
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
        case " ${may[$floor]} " in
            *" $target "*) ;;
            *)
                echo "${file#"$root"/}:$line includes $target/: $floor/ may include ${may[$floor]}"
                status=1
                ;;
        esac
    done < <(grep -rHn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$root/$floor")
done

# A folder of code that has no floor yet is named, so it gets one.
for dir in "$root"/*/; do
    name=$(basename "$dir")
    case " ${floors[*]} tests bench tools cmake docs " in
        *" $name "*) continue ;;
    esac
    [[ $name == build* ]] && continue
    if [ -n "$(find "$dir" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
        echo "$name/: a folder of code with no floor; add it to the floors here and in CMakeLists.txt"
        status=1
    fi
done

# Desktop libraries stay in platform/.
while IFS= read -r hit; do
    echo "${hit#"$root"/}: a desktop library's header outside platform/"
    status=1
done < <(grep -rHn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(SDL|X11/|pulse/)' \
    "$root"/{state,gfx,audio,analysis,meter,measure,room,plot,files,views,ui,app} 2>/dev/null)

exit $status
