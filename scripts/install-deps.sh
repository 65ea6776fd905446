#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# As root it installs what is missing; otherwise it prints the one line to run.
#   bash scripts/install-deps.sh [--dev|--package] [--list]
# --list prints the packages, one a line, and installs nothing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev qt6-pdf-dev qt6-qpa-plugins nettle-dev libcpp-httplib-dev nlohmann-json3-dev libxlsxwriter-dev python3 curl libgtest-dev libgmock-dev
          # The SiLA 2 server (gRPC, its wire, DNS-SD, the certificate) and the
          # client its tests and example use.
          libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc libavahi-client-dev libssl-dev openssl
          python3-grpcio python3-protobuf python3-zeroconf iproute2 dbus avahi-daemon
          # The manual's PDF gets its outline and contents links with pikepdf.
          python3-pikepdf
          fonts-liberation2 fonts-dejavu-core xdg-utils xvfb xauth librsvg2-bin locales
          # A desktop for the tests that need one: a window manager, keys and
          # clicks through the X server, the accessibility bus and a client of it.
          openbox xdotool dbus at-spi2-core python3-pyatspi)
list_only=false
for option in "$@"; do
  case "$option" in
    # Sanitizer and fuzz builds, benchmarks; LibreOffice Calc and the German
    # locale for the tests that read a run record's workbook back with a
    # decimal comma (skipped without them).
    --dev) packages+=(clang libclang-rt-14-dev libbenchmark-dev valgrind libxtst-dev libreoffice-calc-nogui locales-all) ;;
    # Building the Debian package and checking it.
    --package) packages+=(dpkg-dev file lintian desktop-file-utils appstream) ;;
    --list) list_only=true ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done
if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Some packages are missing. Run:"
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}"
  exit 1
fi
