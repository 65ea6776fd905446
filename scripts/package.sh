#!/usr/bin/env bash
# Builds the Debian package build/default/package/dosel_VERSION_ARCH.deb and
# checks it with desktop-file-validate, appstreamcli and lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
# What goes in the package, not the test suite.
bash scripts/build.sh default --target package_contents
(cd build/default && cpack -G DEB >/dev/null)
deb=$(ls build/default/package/dosel_*.deb)
desktop-file-validate packaging/org.dosel.Dosel.desktop
appstreamcli validate --no-net --explain packaging/org.dosel.Dosel.metainfo.xml >/dev/null
# Run as root, lintian says it would rather not; that is no finding.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "Built and checked: $deb"
echo "Install it with: sudo apt-get install ./$deb"
