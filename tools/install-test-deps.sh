#!/usr/bin/env bash
# Installs, with apt-get (Debian 12), everything the build and the tests
# use, so that `ctest` skips nothing; .ci/run runs this too, so CI shows the
# list is complete. Run as root or as a user who may use sudo.
#
# What needs what:
#   cmake ninja-build g++ zlib1g-dev       the build; zlib for the tests' encoders
#   make                                   CMake's default generator, which the README's
#                                          commands and the install and pip tests use
#                                          (only a recommendation of cmake, so not
#                                          installed with --no-install-recommends)
#   libgtest-dev libgmock-dev              the unit tests (without them the tests are off)
#   libbenchmark-dev                       the benchmarks (-DQUARLEN_BENCH=ON)
#   clang libclang-rt-14-dev               fuzz targets and the sanitizer runtime (fuzz/run_ci.sh)
#   python3 file                           the tests of the program, the binding, the examples
#   qpdf poppler-utils mupdf-tools         independent readers: qpdf, pdfinfo, pdftotext, mutool
#   python3-pikepdf                        a reader and fixture maker, for /usr/bin/python3
#   texlive-latex-extra-doc                a real document the reader tests take apart
#   locales                                localedef and the fr_FR sources: the locale tests
#                                          make fr_FR.ISO-8859-1 themselves, in a scratch
#                                          directory, so no locale is generated system-wide
#   pkg-config                             the install test's consumer
#   man-db groff-base                      the manual page's test
#   python3-venv python3-setuptools        pip install into a fresh venv, offline
#   python3-wheel python3-pip
#   python3-distributed                    the Dask example on a local cluster
#   git                                    the comparison of two builds (a worktree per revision)
set -euo pipefail

packages=(
  cmake ninja-build g++ zlib1g-dev make
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 file
  qpdf poppler-utils mupdf-tools python3-pikepdf
  texlive-latex-extra-doc
  locales
  pkg-config
  man-db groff-base
  python3-venv python3-setuptools python3-wheel python3-pip
  python3-distributed
  git
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update
as_root apt-get install -y --no-install-recommends "${packages[@]}"
