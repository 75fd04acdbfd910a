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
# Several R processes under valgrind share out the test files (valgrind
# runs each process on one core): the same tests and the same checks of
# every process's report as one R process running them all, in a fraction
# of the time on a machine of several cores.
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

# A worker: an R process under valgrind that takes the test files one at a
# time from the queue COMPPERM_VALGRIND_QUEUE (a file is taken by renaming
# its entry, which only one worker can do) until none is left. For each it
# writes the file's output, its counts and seconds to out/FILE.out, and a
# mark in passed/ when no test failed. R starts in some 20 s under
# valgrind: a few workers that share the files start it a few times, where
# a process per file started it once per file.
cat >"$work/run.R" <<'EOF'
work <- Sys.getenv("COMPPERM_VALGRIND_WORK")
queue <- file.path(work, "queue")
repeat {
  left <- sort(list.files(queue))
  if (!length(left)) break
  mine <- file.path(work, "taken", left[1L])
  if (!file.rename(file.path(queue, left[1L]), mine)) next
  f <- readLines(mine)
  out <- file(file.path(work, "out", paste0(basename(f), ".out")), open = "wt")
  sink(out); sink(out, type = "message")
  t0 <- proc.time()[["elapsed"]]
  ok <- tryCatch({
    df <- as.data.frame(testthat::test_file(f, package = "compperm",
                                            load_package = "installed",
                                            stop_on_failure = FALSE,
                                            reporter = "summary"))
    cat(sprintf("\n@counts %d %d %d\n", sum(df$passed), sum(df$failed),
                sum(df$skipped)))
    sum(df$failed) == 0 && !any(df$error)
  }, error = function(e) { print(e); FALSE })
  cat(sprintf("@seconds %.0f %s\n", proc.time()[["elapsed"]] - t0, basename(f)))
  sink(type = "message"); sink(); close(out)
  if (ok) writeLines("ok", file.path(work, "passed", basename(f)))
}
EOF
mkdir -p "$work/queue" "$work/taken" "$work/passed" "$work/out"
cores=$(nproc 2>/dev/null || echo 1)
jobs=${COMPPERM_VALGRIND_JOBS:-$((cores < 8 ? cores : 8))}
files=$(ls tests/testthat/test-*.R)
# The queue in the order the workers take it: the files that take longest
# under valgrind first (measured; a file not named here is still run), so
# that none of them is left to run alone at the end, then the others.
first="containers chunks effects exact adjust design-forms"
ordered=""
for f in $(for n in $first; do ls "tests/testthat/test-$n.R" 2>/dev/null; done) $files; do
  case " $ordered " in *" $f "*) continue ;; esac
  ordered="$ordered $f"
done
i=0
for f in $ordered; do
  i=$((i + 1))
  echo "$f" >"$work/queue/$(printf '%03d' "$i")"
done

start=$(date +%s)
n=0
while [ "$n" -lt "$jobs" ]; do
  COMPPERM_VALGRIND_WORK=$work COMPPERM_UNDER_VALGRIND=1 R_LIBS="$lib" \
    R -d "valgrind --leak-check=full --error-exitcode=1 \
      --errors-for-leak-kinds=definite --num-callers=30 \
      --log-file=$work/vg.%p.log" --vanilla --no-echo -f "$work/run.R" \
    >"$work/worker.$n.out" 2>&1 &
  n=$((n + 1))
done
wait
end=$(date +%s)
cat "$work"/out/*.out 2>/dev/null | awk '/^@counts/ { p += $2; f += $3; s += $4 }
  END { printf "R tests under valgrind: %d passed, %d failed, %d skipped\n", p, f, s }'
echo "the longest files under valgrind (seconds):" $(cat "$work"/out/*.out 2>/dev/null |
  awk '/^@seconds/ { print $2, $3 }' | sort -rn | head -5)
failed_files=""
for f in $files; do
  b=$(basename "$f")
  [ -f "$work/passed/$b" ] && continue
  failed_files="$failed_files $b"
  echo "--- $b under valgrind"
  if [ -f "$work/out/$b.out" ]; then tail -30 "$work/out/$b.out"
  else echo "(not run: a worker stopped; its output:)"; tail -15 "$work"/worker.*.out; fi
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
echo "valgrind run took $((end - start)) s, $jobs R processes sharing the files"

status=0
[ -z "$failed_files" ] || { echo "R tests failed under valgrind:$failed_files"; status=1; }
if [ "$bad" -gt 0 ]; then
  echo "$bad valgrind report(s) implicate the library or show invalid access"
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "valgrind: no invalid access, no definite leak from the library"
