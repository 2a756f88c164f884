#!/bin/sh
# Writes the launcher of this CaldrisSync folder, caldrissync.desktop, next to
# the program: it starts the program and shows its icon from wherever the
# folder now lies. Run it again after moving the folder.
#
#   install-launcher.sh [--menu] [--folder DIR] [--into DIR]
#
#   --menu      also put the launcher into the user's application menu
#   --folder    the folder the program is started from (default: the folder
#               this script lies in)
#   --into      where to write caldrissync.desktop (default: that folder);
#               the build's install step writes into a staging folder this way
set -eu

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P)
folder=$here
into=
menu=0
while [ $# -gt 0 ]; do
    case $1 in
    --menu) menu=1 ;;
    --folder | --into)
        [ $# -ge 2 ] || { echo "install-launcher: $1 needs a folder" >&2; exit 2; }
        if [ "$1" = --folder ]; then folder=$2; else into=$2; fi
        shift
        ;;
    *)
        echo "usage: install-launcher.sh [--menu] [--folder DIR] [--into DIR]" >&2
        exit 2
        ;;
    esac
    shift
done
[ -n "$into" ] || into=$folder

case $folder in
/*) ;;
*) echo "install-launcher: the folder must be given as an absolute path" >&2; exit 2 ;;
esac
cr=$(printf '\r')
case $folder in
*"
"* | *"$cr"*)
    echo "install-launcher: a folder name with a line break cannot go into a launcher" >&2
    exit 1
    ;;
esac

# Exec: the path in double quotes, with \ " ` $ escaped inside them and % doubled;
# then, as for every value of the file, each backslash doubled.
exec_quoted=$(printf '%s\n' "$folder/caldrissync" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
case $folder in
*%*)
    # Some launchers look for the program before they turn %% back into %;
    # the shell they find for sure then starts it.
    exec_line="sh -c \"exec \\\\\"\\\\\$0\\\\\"\" \"$exec_quoted\""
    ;;
*) exec_line="\"$exec_quoted\"" ;;
esac
icon_path=$(printf '%s\n' "$folder/caldrissync.png" | sed -e 's/\\/\\\\/g')

tmp="$into/.caldrissync.desktop.$$"
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Name=CaldrisSync
GenericName=Clock synchronisation
GenericName[ru]=Синхронизация часов
Comment=Sets and checks the clocks of networked controller boards
Comment[ru]=Установка и проверка времени на сетевых блоках
Exec=$exec_line
Icon=$icon_path
Terminal=false
Categories=Utility;
DESKTOP
chmod 755 "$tmp"
mv -f "$tmp" "$into/caldrissync.desktop"
trap - EXIT

if [ "$menu" = 1 ]; then
    apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
    mkdir -p "$apps"
    cp "$into/caldrissync.desktop" "$apps/caldrissync.desktop"
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database "$apps" >/dev/null 2>&1 || true
    fi
    echo "install-launcher: added to the application menu: $apps/caldrissync.desktop"
fi
