#!/bin/sh
# Runs the package's R-level tests (tests/testthat, through .C exactly as user
# code calls the entry points) inside R under valgrind's memcheck:
#   R -d "valgrind --leak-check=full --error-exitcode=1" ...
# and fails when
#   - any test fails,
#   - valgrind reports an invalid read, write or free anywhere in the process
#     (a stray write by the library may only show up later, inside R),
#   - valgrind reports a use of uninitialised memory or a definitely lost
#     block whose stack passes through the compperm library.
# Other reports from R itself are printed but do not fail the run. The
# statistical checks that run mostly in R skip themselves here
# (COMPPERM_UNDER_VALGRIND; see tests/testthat/helper-valgrind.R).
#
# Each test file runs in an R process of its own under valgrind, several at
# a time (valgrind runs each process on one core): the same tests and the
# same checks of every process's report as one R process running them all,
# in a fraction of the time on a machine of several cores.
#
# Usage: tools/valgrind-r.sh [LIBDIR]   (LIBDIR: an R library holding an
# installed compperm; default: build and install into a temporary one)
# Environment: COMPPERM_VALGRIND_JOBS (R processes at a time, default the
# number of cores, at most 8: each holds a few hundred MB under valgrind).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
if [ $# -gt 0 ]; then lib=$1; else
  lib="$work/lib"
  sh tools/r-install.sh "$lib" >/dev/null || exit 1
fi

# One test file: COMPPERM_VALGRIND_FILE, its counts printed on a line of
# their own, and a mark in COMPPERM_VALGRIND_PASSED when no test failed.
cat >"$work/run.R" <<'EOF'
f <- Sys.getenv("COMPPERM_VALGRIND_FILE")
res <- testthat::test_file(f, package = "compperm", load_package = "installed",
                           stop_on_failure = FALSE, reporter = "summary")
df <- as.data.frame(res)
cat(sprintf("\n@counts %d %d %d\n", sum(df$passed), sum(df$failed),
            sum(df$skipped)))
if (sum(df$failed) == 0 && !any(df$error))
  writeLines("ok", file.path(Sys.getenv("COMPPERM_VALGRIND_PASSED"), basename(f)))
EOF
cat >"$work/one.sh" <<'EOF'
f=$1
t0=$(date +%s)
COMPPERM_VALGRIND_FILE=$f COMPPERM_VALGRIND_PASSED="$WORK/passed" \
COMPPERM_UNDER_VALGRIND=1 R_LIBS="$LIB" R -d "valgrind --leak-check=full \
  --error-exitcode=1 --errors-for-leak-kinds=definite --num-callers=30 \
  --log-file=$WORK/vg.%p.log" --vanilla --no-echo -f "$WORK/run.R" \
  >"$WORK/out/$(basename "$f").out" 2>&1
echo "@seconds $(($(date +%s) - t0)) $(basename "$f")" >>"$WORK/out/$(basename "$f").out"
exit 0
EOF
mkdir -p "$work/passed" "$work/out"
cores=$(nproc 2>/dev/null || echo 1)
jobs=${COMPPERM_VALGRIND_JOBS:-$((cores < 8 ? cores : 8))}
files=$(ls tests/testthat/test-*.R)

start=$(date +%s)
echo "$files" | WORK=$work LIB=$lib xargs -P "$jobs" -n 1 sh "$work/one.sh"
end=$(date +%s)
cat "$work"/out/*.out | awk '/^@counts/ { p += $2; f += $3; s += $4 }
  END { printf "R tests under valgrind: %d passed, %d failed, %d skipped\n", p, f, s }'
echo "the longest files under valgrind (seconds):" $(cat "$work"/out/*.out |
  awk '/^@seconds/ { print $2, $3 }' | sort -rn | head -5)
failed_files=""
for f in $files; do
  b=$(basename "$f")
  [ -f "$work/passed/$b" ] && continue
  failed_files="$failed_files $b"
  echo "--- $b under valgrind"
  tail -30 "$work/out/$b.out"
done

# A frame is the library's when it names the library, one of its exported
# functions or one of its source files (valgrind shows "fn (file.cpp:line)"
# when the library has debugging information).
names=$(sed -e 's/[[:space:]]//g' -e '/^$/d' src/exports | tr '\n' '|')
files=$(find src -name '*.cpp' -o -name '*.h' | sed 's|.*/||; s/\./\\./g' | tr '\n' '|')
ours="compperm|: (${names%|}) \\(|\\((${files%|}):"

# One valgrind report is a run of "==pid==" lines ended by an empty one.
# Print the reports that fail the run and count them.
bad=$(cat "$work"/vg.*.log | awk -v ours="$ours" '
  function flush() {
    if (rec != "") {
      fatal = rec ~ /Invalid (read|write|free)|Mismatched free|invalid pointer/
      mine = rec ~ ours
      if (fatal || (mine && rec ~ /uninitialised|definitely lost/)) {
        print rec > "/dev/stderr"; n++
      } else if (rec ~ /definitely lost in loss record|uninitialised|Syscall param/) {
        # Reported against R itself: one line each, for the record.
        split(rec, line, "\n"); where = ""
        for (k = 2; k in line && where == ""; k++)
          if (line[k] ~ /(at|by) 0x/ && line[k] !~ /vgpreload|malloc|calloc|realloc/)
            where = line[k]
        sub(/^ *(at|by) 0x[0-9A-F]+: /, "", where)
        print "not the library: " line[1] " -- " where > "/dev/stderr"
      }
    }
    rec = ""
  }
  { sub(/^==[0-9]+== ?/, "") }
  /^$/ { flush(); next }
  { rec = rec $0 "\n" }
  END { flush(); print n + 0 }')
# Every process's summary, added up (R's own reports included).
cat "$work"/vg.*.log | awk '
  /ERROR SUMMARY:/ { n++; e += $4 }
  /definitely lost:/ { gsub(",", "", $4); b += $4 }
  END { printf "valgrind: %d processes, %d errors, %d bytes definitely lost in all\n", n, e, b }'
echo "valgrind run took $((end - start)) s, $jobs R processes at a time"

status=0
[ -z "$failed_files" ] || { echo "R tests failed under valgrind:$failed_files"; status=1; }
if [ "$bad" -gt 0 ]; then
  echo "$bad valgrind report(s) implicate the library or show invalid access"
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "valgrind: no invalid access, no definite leak from the library"
