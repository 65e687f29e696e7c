#!/usr/bin/env bash
# The libraries of the block's digests, zlib and nettle, for the target of
# a cross build, as Debian builds them: their -dev packages for the
# Debian architecture ARCH (s390x, i386) downloaded and unpacked, not
# installed, into build/target/ARCH, where that cross toolchain file
# looks and from where the build links them statically. Installing them
# would need the host's C library and kernel headers at the very versions
# the target's packages were built against, which the archive does not
# always hold.
#   bash cmake/target_libraries.sh ARCH...
# apt-get must know ARCH's packages: once, as root,
#   dpkg --add-architecture ARCH && apt-get update
set -euo pipefail
cd "$(dirname "$0")/.."
for arch in "$@"; do
  target=build/target/$arch
  rm -rf "$target"
  mkdir -p "$target/debs"
  # As root apt-get hands the download to its own user, who may not write
  # here.
  (cd "$target/debs" && apt-get download -q -o APT::Sandbox::User=root "zlib1g-dev:$arch" "nettle-dev:$arch")
  for deb in "$target"/debs/*.deb; do
    dpkg-deb -x "$deb" "$target"
  done
  rm -rf "$target/debs"
done
