#!/usr/bin/env bash
# Builds the stand-in `qaven` of tools/compare/qaven_pair.cpp into DIR and
# writes its settings beside it: every invocation of DIR/qaven runs NEW as
# the caller sees it, then OLD in a copy of the working folder, and appends
# what differs to DIR/pair.log.
#
#   tools/pair_setup.sh OLD_QAVEN NEW_QAVEN DIR
#
# With it, every end-to-end run of the tests compares the two programs: the
# "Release." tests run the program that QAVEN_RELEASE_BINARY names, so
#
#   tools/pair_setup.sh /tmp/old/qaven build/release/qaven /tmp/pair
#   cmake -S . -B build/test -DQAVEN_TEST=ON -DQAVEN_RELEASE_BINARY=/tmp/pair/qaven
#   cmake --build build/test -j 3
#   (cd build/test && ctest -j 3 -R '^Release\.')
#   grep -c '^RUN' /tmp/pair/pair.log       # invocations compared
#   grep -v '^RUN .*: same$' /tmp/pair/pair.log   # differences, and runs not compared
#
# and `make test` afterwards points the "Release." tests at build/release/qaven
# again. `make compare-e2e OLD=path` does all of this. The tests pass as they
# do with NEW alone, but for E2eStartup.FileNamingItselfTwiceIsOpenedOncePerSweep,
# which counts the openings of its file: the copy and the comparison open it
# too. A "SKIP" line is an invocation not compared: one that
# received a signal, or whose working folder could not be copied.
set -u
if [ $# -ne 3 ]; then
  echo "usage: $0 OLD_QAVEN NEW_QAVEN DIR" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
for program in "$1" "$2"; do
  [ -x "$program" ] || { echo "$0: $program is not a program" >&2; exit 2; }
done
mkdir -p "$3" || exit 2
dir=$(cd "$3" && pwd)
python=$(command -v python3) || { echo "$0: python3 is needed" >&2; exit 2; }
${CXX:-g++} -std=c++20 -O2 -pthread -o "$dir/qaven" "$repo/tools/compare/qaven_pair.cpp" || exit 2
cat >"$dir/pair.conf" <<EOF
OLD=$(realpath "$1")
NEW=$(realpath "$2")
LOG=$dir/pair.log
OUTCMP=$repo/tools/compare/outcmp.py
PYTHON=$python
EOF
: >"$dir/pair.log"
echo "$dir/qaven runs $(realpath "$2"), then $(realpath "$1"); differences go to $dir/pair.log"
