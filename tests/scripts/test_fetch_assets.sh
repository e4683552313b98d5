#!/usr/bin/env bash
# fetch_assets.sh against a stand-in npm: a package that fails to unpack is
# not kept as unpacked, so the next run fetches it again and succeeds.
set -euo pipefail
src="${1:?usage: test_fetch_assets.sh SOURCE_DIR}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/pkg/package"
printf 'hello asset\n' >"$work/pkg/package/file.txt"
printf 'XXhello rangeYY' >"$work/pkg/package/packed.data"
tar -czf "$work/good.tgz" -C "$work/pkg" package
cat >"$work/bin/npm" <<NPM
#!/usr/bin/env bash
[ "\$1" = pack ] || exit 1
if [ -f "$work/broken" ]; then printf 'not a tarball' >fake-1.0.0.tgz; else cp "$work/good.tgz" fake-1.0.0.tgz; fi
echo fake-1.0.0.tgz
NPM
chmod +x "$work/bin/npm"

sum_file=$(printf 'hello asset\n' | sha256sum | cut -d' ' -f1)
sum_range=$(printf 'hello range' | sha256sum | cut -d' ' -f1)
cat >"$work/assets.txt" <<LIST
# destination  package  path  sha256  [first end]
a/file.txt  fake@1.0.0  file.txt  $sum_file
a/range.bin  fake@1.0.0  packed.data  $sum_range  2  13
LIST

fail() { echo "FAIL: $*" >&2; exit 1; }
run() { PATH="$work/bin:$PATH" "$src/scripts/fetch_assets.sh" "$work/dest" "$work/assets.txt"; }

touch "$work/broken"
if run; then fail "a package that cannot be unpacked was reported fetched"; fi
[ ! -e "$work/dest/a/file.txt" ] || fail "an asset was written from a broken package"

rm "$work/broken"
run || fail "the run after a failed unpack did not fetch the package again"
[ "$(cat "$work/dest/a/file.txt")" = "hello asset" ] || fail "wrong a/file.txt"
[ "$(cat "$work/dest/a/range.bin")" = "hello range" ] || fail "wrong byte range in a/range.bin"

# A wrong digest is refused and leaves no file behind.
sed -i "s/$sum_file/$(printf x | sha256sum | cut -d' ' -f1)/" "$work/assets.txt"
rm "$work/dest/a/file.txt"
if run; then fail "a wrong digest was accepted"; fi
[ ! -e "$work/dest/a/file.txt" ] && [ ! -e "$work/dest/a/file.txt.part" ] || fail "a refused asset was left behind"
echo "PASS"
