#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the files and the installed program;
# then checks the manual page renders without warnings, the completion offers its words, and
# the Debian package carries the same files and passes lintian without an error.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
files=(bin/modex share/man/man1/modex.1.gz share/bash-completion/completions/modex
  share/doc/modex/copyright share/doc/modex/changelog.gz)
for file in "${files[@]}"; do
  [[ -f $prefix/$file ]] || { echo "missing after install: $file" >&2; exit 1; }
done
# Compressed without a name or a time stamp (gzip -n), so that packages are reproducible; and
# the installed page is the page in the source tree.
for file in share/man/man1/modex.1.gz share/doc/modex/changelog.gz; do
  [[ $(od -An -tx1 -j3 -N5 "$prefix/$file" | tr -d ' ') == 0000000000 ]] ||
    { echo "$file is compressed with a name or a time stamp" >&2; exit 1; }
done
cmp -s <(gzip -dc "$prefix/share/man/man1/modex.1.gz") "$source/docs/modex.1" ||
  { echo "the installed manual page is not docs/modex.1" >&2; exit 1; }
[[ -x $prefix/bin/modex ]] || { echo "bin/modex is not executable" >&2; exit 1; }
[[ $("$prefix/bin/modex" i2b 12345) == 5AD ]] || { echo "installed modex does not run" >&2; exit 1; }
[[ $(echo KWLZ | "$prefix/bin/modex" de hy Br) == hi ]] || { echo "installed modex does not decrypt" >&2; exit 1; }

warnings=$(groff -man -ww -z "$source/docs/modex.1" 2>&1)
[[ -z $warnings ]] || { echo "manual page warnings: $warnings" >&2; exit 1; }

complete_words() {
  # shellcheck disable=SC1091
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _modex; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/modex" "$@"
}
[[ $(complete_words modex "") == "en de gen cra i2b b2i crack" ]] || { echo "completion of command words" >&2; exit 1; }
[[ $(complete_words modex cr) == "cra crack" ]] || { echo "completion of 'cr'" >&2; exit 1; }
[[ $(complete_words modex crack --p) == "--private" ]] || { echo "completion of crack options" >&2; exit 1; }
[[ $(complete_words modex gen 512 "") == "c" ]] || { echo "completion after gen N" >&2; exit 1; }
[[ -z $(complete_words modex en hy "") ]] || { echo "completion after en" >&2; exit 1; }
# The Debian package carries the same files and depends on the GMP runtime where it uses GMP.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$prefix/package" >/dev/null
deb=$(ls "$prefix"/package/modex_*.deb)
contents=$(dpkg-deb -c "$deb")
for file in "${files[@]}"; do
  grep -q " \./usr/$file\$" <<<"$contents" || { echo "missing in the package: usr/$file" >&2; exit 1; }
done
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian: $(lintian "$deb" 2>&1)" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libssl3 || { echo "package does not depend on libssl3 (crack)" >&2; exit 1; }
if grep -q "MODEX_CPP_INT:BOOL=OFF" "$build/CMakeCache.txt"; then
  dpkg-deb -f "$deb" Depends | grep -q libgmp10 || { echo "package does not depend on libgmp10" >&2; exit 1; }
fi
echo "install, package, manual page and completion: ok"
