# shellcheck shell=bash
# The package's desktop parts, sourced by scripts/package_test.sh with the package installed
# (its say, fail, png_size, $deb, $work and $build_log are in scope): the software centres'
# entry, the icons of every size, Debian's build flags on every compile line, the Homepage field,
# and a package build that stops without the manual.
# shellcheck disable=SC2154 # deb, work, build_log and source_dir are package_test.sh's

# A list of lines as one line of words.
words() { paste -sd ' ' <<<"$1"; }

# The project's domain is the one of the Maintainer field's address; the entry is named on it.
domain=$(dpkg-deb --field "$deb" Maintainer | sed -n 's/.*@\([^>]*\)>$/\1/p')
[ -n "$domain" ] || fail "the package's Maintainer field has no address"
homepage=$(dpkg-deb --field "$deb" Homepage)
[ "$homepage" = "https://$domain/" ] || fail "the package's Homepage is \"$homepage\""
appstream_id=$(tr . '\n' <<<"$domain" | tac | paste -sd .).kavrun2
metainfo=/usr/share/metainfo/$appstream_id.metainfo.xml
[ -f "$metainfo" ] || fail "the package installs no $metainfo"
appstreamcli validate --pedantic --no-net "$metainfo" >"$work/appstream.log" 2>&1 || {
  cat "$work/appstream.log" >&2
  fail "appstreamcli validate --pedantic --no-net $metainfo"
}
# shellcheck disable=SC2001 # every line of the output gets the prefix
sed 's/^/package_test: appstreamcli: /' "$work/appstream.log"

# What the entry names must be there: its id, its address and screenshots on the project's
# domain (the manual's own screenshots), the desktop entry it launches, the programs and file
# types it provides, and the changelog's releases.
entry() { sed -n "s|.*<$1[^>]*>\\([^<]*\\)</$1>.*|\\1|p" "$metainfo"; }
[ "$(entry id)" = "$appstream_id" ] || fail "$metainfo names itself $(entry id)"
[ "$(entry url)" = "$homepage" ] || fail "$metainfo gives the address $(entry url)"
screenshots=$(sed -n 's|.*<image [^>]*width="\([0-9]*\)" height="\([0-9]*\)">\([^<]*\)<.*|\3 \1x\2|p' \
  "$metainfo")
[ -n "$screenshots" ] || fail "$metainfo shows no screenshots"
while read -r url size; do
  [[ $url == "https://$domain/screenshots/"* ]] || fail "$metainfo shows a screenshot at $url"
  shot=/usr/share/doc/kavrun2/screenshots/${url##*/}
  [ -f "$shot" ] || fail "the screenshot $url is none of the manual's"
  [ "$(png_size "$shot")" = "$size" ] || fail "$metainfo gives $url as $size, not $(png_size "$shot")"
done <<<"$screenshots"
launchable=/usr/share/applications/$(entry launchable)
[ -f "$launchable" ] || fail "$metainfo launches $launchable, which is not installed"
for program in $(entry binary); do
  command -v "$program" >/dev/null || fail "$metainfo provides $program, which is not installed"
done
mediatypes=$(entry mediatype | sort)
declared=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' /usr/share/mime/packages/kavrun2.xml |
  sort)
[ "$mediatypes" = "$declared" ] ||
  fail "$metainfo provides the types $(words "$mediatypes"), the package declares $(words "$declared")"
release=$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$metainfo" |
  head -n 1)
changelog_date=$(date -u -d "$(dpkg-parsechangelog -l packaging/changelog -S Date)" +%F)
[ "$release" = "$(dpkg-deb --field "$deb" Version) $changelog_date" ] ||
  fail "$metainfo's newest release is \"$release\", not the changelog's last entry"
say "the software centres' entry $appstream_id is valid and names what the package holds"

# The icons: the program's and the two picture types', at every size drawn and as SVG, each the
# size its folder says and the very file of icons/.
hicolor=/usr/share/icons/hicolor
sizes=$(find icons -maxdepth 1 -name 'kavrun2-*.png' | sed 's/.*-\([0-9]*\)\.png$/\1/' | sort -n)
[ "$(wc -w <<<"$sizes")" -ge 8 ] || fail "icons/ holds only the sizes $(words "$sizes")"
for size in $sizes; do
  for icon in apps/kavrun2:kavrun2 \
    mimetypes/image-x-kavrun2-partial-picture:mimetypes/image-x-kavrun2-partial-picture \
    mimetypes/image-x-kavrun2-full-screen-picture:mimetypes/image-x-kavrun2-full-screen-picture; do
    installed=$hicolor/${size}x$size/${icon%%:*}.png
    cmp -s "$installed" "icons/${icon#*:}-$size.png" ||
      fail "$installed is not icons/${icon#*:}-$size.png"
    [ "$(png_size "$installed")" = "${size}x$size" ] || fail "$installed is $(png_size "$installed")"
  done
done
for icon in apps/kavrun2:kavrun2 \
  mimetypes/image-x-kavrun2-partial-picture:mimetypes/image-x-kavrun2-partial-picture \
  mimetypes/image-x-kavrun2-full-screen-picture:mimetypes/image-x-kavrun2-full-screen-picture; do
  cmp -s "$hicolor/scalable/${icon%%:*}.svg" "icons/${icon#*:}.svg" ||
    fail "$hicolor/scalable/${icon%%:*}.svg is not icons/${icon#*:}.svg"
done
for type in partial-picture full-screen-picture; do
  grep -q "<icon name=\"image-x-kavrun2-$type\"/>" /usr/share/mime/packages/kavrun2.xml ||
    fail "the file type image/x-kavrun2-$type names no icon of its own"
done
say "the icons are installed at $(words "$sizes") px and as SVG"

# Debian's flags on every compile and link line of the package's build.
blhc --all "$build_log" >"$work/blhc.log" 2>&1 || {
  cat "$work/blhc.log" >&2
  fail "blhc found compile or link lines without Debian's flags in $build_log"
}
compile_lines=$(grep -c -- ' -c ' "$build_log" || true)
say "blhc: Debian's flags on all $compile_lines compile lines"
# The debugging information -g adds is stripped again from what the package installs.
for binary in /usr/bin/kavrun2 /usr/bin/kvpic /usr/lib/kavrun2/hosts/kavrun2-window.so; do
  ! readelf --section-headers "$binary" | grep -q '\.debug_' || fail "$binary is not stripped"
done

# A package build without cmark-gfm stops, naming the package to install, and makes no package.
no_manual=$work/no-manual
cmake -S "$source_dir" -B "$no_manual" -DCMAKE_BUILD_TYPE=Release -DKAVRUN2_TESTS=OFF \
  -DKAVRUN2_BENCHMARKS=OFF -DKAVRUN2_CMARK_GFM="$work/no-such/cmark-gfm" >"$work/no-manual.log" 2>&1 ||
  fail "cannot configure a build without cmark-gfm: $(cat "$work/no-manual.log")"
if (cd "$no_manual" && cpack -G DEB) >"$work/no-manual.log" 2>&1; then
  fail "cpack made a package without cmark-gfm"
fi
grep -q "apt-get install cmark-gfm" "$work/no-manual.log" ||
  fail "cpack without cmark-gfm said: $(cat "$work/no-manual.log")"
! compgen -G "$no_manual/*.deb" >/dev/null || fail "cpack without cmark-gfm left a package"
say "without cmark-gfm cpack stops: $(grep -m1 "apt-get install cmark-gfm" "$work/no-manual.log" | sed 's/^ *//')"
