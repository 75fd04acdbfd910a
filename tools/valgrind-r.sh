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
# Usage: tools/valgrind-r.sh [LIBDIR]   (LIBDIR: an R library holding an
# installed compperm; default: build and install into a temporary one)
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

cat >"$work/run.R" <<EOF
res <- testthat::test_dir("tests/testthat", package = "compperm",
                          load_package = "installed", stop_on_failure = FALSE,
                          reporter = "summary")
df <- as.data.frame(res)
cat(sprintf("R tests under valgrind: %d passed, %d failed, %d skipped\n",
            sum(df\$passed), sum(df\$failed), sum(df\$skipped)))
if (sum(df\$failed) == 0 && !any(df\$error)) writeLines("ok", "$work/tests-passed")
EOF

start=$(date +%s)
COMPPERM_UNDER_VALGRIND=1 R_LIBS="$lib" R -d "valgrind --leak-check=full --error-exitcode=1 \
  --errors-for-leak-kinds=definite --num-callers=30 \
  --log-file=$work/vg.%p.log" --vanilla --no-echo -f "$work/run.R" \
  >"$work/r.out" 2>&1
rc=$?
end=$(date +%s)
grep -E "^R tests under valgrind" "$work/r.out" || tail -30 "$work/r.out"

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
grep -h "ERROR SUMMARY\|definitely lost:" "$work"/vg.*.log | sort | uniq -c | sed 's/^ */valgrind: /'
echo "valgrind run took $((end - start)) s (R exit status $rc)"

status=0
[ -f "$work/tests-passed" ] || { echo "R tests failed under valgrind"; status=1; }
if [ "$bad" -gt 0 ]; then
  echo "$bad valgrind report(s) implicate the library or show invalid access"
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "valgrind: no invalid access, no definite leak from the library"
