# shellcheck shell=bash disable=SC2154 # work and log are package_test.sh's
# The picture types and thumbnails of the installed package as desktops really ask for them:
# xdg-mime and GIO with a GNOME and an XFCE desktop set, XFCE's tumbler over D-Bus, GNOME's
# thumbnail library in its bubblewrap sandbox, and the thumbnailer's Exec line as both run it.
# Sourced by scripts/package_test.sh once the sample pictures are in $work (pic.spn, picture,
# set.plt, set.0 to set.3, plane); say, fail, step, png_size and $log are its own.

full=image/x-kavrun2-full-screen-picture
partial=image/x-kavrun2-partial-picture
thumbnailer=/usr/share/thumbnailers/kavrun2.thumbnailer

# Every file of a set and a partial picture, with and without their names' extensions, and a
# man page, which the plane files' second glob must leave a man page.
printf '.TH LS 1\n.SH NAME\nls \\- list directory contents\n' >"$work/ls.1"
wrong=()
record() {
  answers+=("$1 $2")
  [ "$2" = "$want" ] || wrong+=("$1: ${file##*/} is $2")
}
for case in pic.spn:$partial picture:$partial set.plt:$full set.0:$full set.1:$full \
  set.2:$full set.3:$full plane:$full ls.1:application/x-troff-man; do
  file=$work/${case%%:*}
  want=${case#*:}
  answers=()
  record xdg-mime "$(env -u XDG_CURRENT_DESKTOP xdg-mime query filetype "$file")"
  for desktop in GNOME XFCE; do
    record "xdg-mime ($desktop)" "$(XDG_CURRENT_DESKTOP=$desktop xdg-mime query filetype "$file")"
    record "gio ($desktop)" "$(XDG_CURRENT_DESKTOP=$desktop gio info -a standard::content-type \
      "$file" | sed -n 's/^ *standard::content-type: //p')"
  done
  list=$(printf '%s; ' "${answers[@]}")
  say "type of ${file##*/}: ${list%; }"
done
[ ${#wrong[@]} -eq 0 ] || fail "file types: $(printf '%s; ' "${wrong[@]}")"
say "xdg-mime and GIO, with GNOME, XFCE or no desktop, know every file of a set"

# A thumbnail as tumbler and GNOME's library store it: normal size, named by the URI's MD5.
thumbnail_of() { echo "$1/thumbnails/normal/$(printf 'file://%s' "$2" | md5sum | cut -d' ' -f1).png"; }
# What a picture's normal (128) thumbnail measures.
expected_size() { case $1 in *spn | picture) echo 11x15 ;; *) echo 128x96 ;; esac }

# The Exec line as file managers run it: they create the output file, keep it open and read the
# thumbnail through their own handle, so it must be written into that very file.
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
by_hand() {
  local command=${exec_line//%s/128}
  command=${command//%i/$1}
  command=${command//%o/$2}
  (cd / && $command)
}
mkdir -p "$work/alone"
cp "$work/set.plt" "$work/alone/set.plt"
held=$work/held.png
for file in set.0 set.plt plane pic.spn; do
  : >"$held"
  exec 3<"$held"
  by_hand "$work/$file" "$held" || fail "the thumbnailer's Exec line failed for $file"
  signature=$(head -c 8 <&3 | od -An -tx1 | tr -d ' \n')
  exec 3<&-
  [ "$signature" = 89504e470d0a1a0a ] ||
    fail "the thumbnail of $file is not in the file its caller held open"
done
# A palette file alone (as a sandbox shows it) fails in one line and leaves the file empty.
: >"$held"
if message=$(by_hand "$work/alone/set.plt" "$held" 2>&1); then
  fail "the thumbnailer drew a palette file without its planes"
fi
if [ "$(wc -l <<<"$message")" -ne 1 ] || [ -s "$held" ]; then
  fail "a palette file alone: \"$message\", and $(stat -c %s "$held") bytes written"
fi
say "the Exec line writes into the file its caller holds open; a palette file alone: $message"

# XFCE's tumbler, asked over D-Bus as Thunar asks it: the thumbnail is ready or an error for each
# file, and a ready one stands in the cache.
tumbler_files=(set.plt set.0 set.1 set.2 set.3 plane pic.spn picture alone/set.plt)
tumbler_args=()
for file in "${tumbler_files[@]}"; do
  case $file in *spn | picture) type=$partial ;; *) type=$full ;; esac
  tumbler_args+=("$work/$file:$type")
done
tumbler_cache=$work/tumbler-cache
# shellcheck disable=SC2016 # the script is Python's, not the shell's
tumbler_client='
import sys
from gi.repository import Gio, GLib

# Queues PATH:MIME for normal thumbnails and prints "ready PATH" or "error PATH: message" for
# each, once the service says it has finished.
pairs = [arg.rsplit(":", 1) for arg in sys.argv[1:]]
paths = {GLib.filename_to_uri(path, None): path for path, _ in pairs}
name = "org.freedesktop.thumbnails.Thumbnailer1"
object_path = "/org/freedesktop/thumbnails/Thumbnailer1"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
handle = None
answers = []


def on_signal(connection, sender, path, interface, signal, parameters):
    if handle is None or parameters[0] != handle:
        return
    if signal == "Ready":
        answers.extend(f"ready {paths[uri]}" for uri in parameters[1])
    elif signal == "Error":
        answers.extend(f"error {paths[uri]}: {parameters[3]}" for uri in parameters[1])
    elif signal == "Finished":
        loop.quit()


bus.signal_subscribe(None, name, None, object_path, None, Gio.DBusSignalFlags.NONE, on_signal)
request = GLib.Variant("(asasssu)", (list(paths), [mime for _, mime in pairs], "normal",
                                     "default", 0))
handle = bus.call_sync(name, object_path, name, "Queue", request, GLib.VariantType("(u)"),
                       Gio.DBusCallFlags.NONE, -1, None)[0]
# Only so that a service that never answers cannot hang the run.
GLib.timeout_add_seconds(300, loop.quit)
loop.run()
print("\n".join(sorted(answers)))
'
tumbler_answers=$(XDG_CACHE_HOME=$tumbler_cache dbus-run-session -- /usr/bin/python3 -c \
  "$tumbler_client" "${tumbler_args[@]}" 2>"$log") || {
  cat "$log" >&2
  fail "could not ask tumbler for thumbnails"
}
for file in "${tumbler_files[@]}"; do
  answer=$(grep -F " $work/$file" <<<"$tumbler_answers" || echo "no answer")
  thumbnail=$(thumbnail_of "$tumbler_cache" "$work/$file")
  if [ "$file" = alone/set.plt ]; then
    if [[ $answer != error* ]] || [ -e "$thumbnail" ]; then
      fail "tumbler, for a palette file without its planes: $answer"
    fi
    alone_answer=${answer#*: }
    continue
  fi
  [[ $answer == ready* ]] || fail "tumbler, for $file: $answer"
  [ -f "$thumbnail" ] || fail "tumbler said $file was ready but stored no $thumbnail"
  got=$(png_size "$thumbnail")
  [ "$got" = "$(expected_size "$file")" ] || fail "tumbler's thumbnail of $file is $got"
done
say "tumbler over D-Bus: every file of a set and a partial picture thumbnailed; a palette file alone: $alone_answer"

# GNOME's thumbnail library runs the thumbnailer in a bubblewrap sandbox that shows it the file
# alone, under a name of the library's own with the file's extension.
if ! bwrap --ro-bind / / --proc /proc --dev /dev --unshare-all --die-with-parent true \
  >"$log" 2>&1; then
  say "skipped GNOME's thumbnail library: bubblewrap cannot make its sandbox here ($(head -n 1 "$log"))"
else
  gnome_files=(set.0 set.2 plane pic.spn picture set.plt)
  gnome_args=()
  for file in "${gnome_files[@]}"; do
    case $file in *spn | picture) type=$partial ;; *) type=$full ;; esac
    gnome_args+=("$work/$file:$type")
  done
  gnome_client='
import sys
import gi
gi.require_version("GnomeDesktop", "3.0")
from gi.repository import GnomeDesktop, GLib

# Has the library make a normal thumbnail of each PATH:MIME and prints "PATH WIDTHxHEIGHT" or
# "PATH failed: message".
size = GnomeDesktop.DesktopThumbnailSize.NORMAL
factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
for path, mime in (arg.rsplit(":", 1) for arg in sys.argv[1:]):
    try:
        pixbuf = factory.generate_thumbnail(GLib.filename_to_uri(path, None), mime, None)
        print(f"{path} {pixbuf.get_width()}x{pixbuf.get_height()}")
    except GLib.Error as error:
        print(f"{path} failed: {error.message}")
'
  gnome_answers=$(XDG_CACHE_HOME=$work/gnome-cache /usr/bin/python3 -c "$gnome_client" \
    "${gnome_args[@]}" 2>"$log") || {
    cat "$log" >&2
    fail "could not ask GNOME's thumbnail library for thumbnails"
  }
  for file in "${gnome_files[@]}"; do
    answer=$(grep -F "$work/$file " <<<"$gnome_answers" || echo "no answer")
    answer=${answer#* }
    if [ "$file" = set.plt ]; then
      [[ $answer == failed* ]] || fail "GNOME's library drew a palette file alone: $answer"
    else
      [ "$answer" = "$(expected_size "$file")" ] || fail "GNOME's library, for $file: $answer"
    fi
  done
  say "GNOME's thumbnail library in its sandbox: plane files and partial pictures thumbnailed; a palette file alone: $answer"
fi
