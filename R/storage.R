# The working storage the native routines obtain, computed before the call
# from the sizes of the design, so that a design the engine cannot hold
# stops with its size and its cause instead of reaching the library only to
# come back marked as failed.
#
# The library's storage types: a vector of n values is one block of n + 1
# slots (8 bytes for a real, 4 for an integer); a table of r rows and c
# columns is an array of r + 1 row addresses and r + 1 rows of c + 1 reals
# each. Blocks described by a 32-bit length must stay below 2^31 - 1 slots.
# These formulas follow the working storage of the routines under src/stats
# and are the one place to change when that storage changes.

vec_bytes <- function(n) (n + 1) * 8
intvec_bytes <- function(n) (n + 1) * 4
tab_bytes <- function(r, c) (r + 1) * 8 + (r + 1) * (c + 1) * 8

# ncat rounded up to a multiple of 4: the row length of the integer count
# tables of the across test, whose rows are added four lanes at a time.
count_stride <- function(ncat) ceiling(ncat / 4) * 4

# The sizes the working storage depends on, from the codes comptest() passes
# (see run_native): records, categories, groups, subgroups, units, and per
# group the largest number of records, of units and of subgroups.
design_sizes <- function(codes) {
  ngrp <- codes$ngrp
  per_group <- function(code, n) {
    if (length(code) == 0L) return(0)
    max(tabulate(codes$grp[match(seq_len(n), code)], ngrp))
  }
  list(nrec = as.double(codes$nrec), ncat = as.double(codes$ncat),
       ngrp = as.double(ngrp),
       nsub = if (length(codes$sub) == 0L) 0 else as.double(codes$nsub),
       nunit = if (length(codes$unit) == 0L) 0 else as.double(codes$nunit),
       group_records = max(tabulate(codes$grp, ngrp)),
       group_units = per_group(codes$unit, codes$nunit),
       group_subs = per_group(codes$sub, codes$nsub))
}

# The storage of one call of a test: form "1" (rows of variances) or "2"
# (counts) with npermut permutations. Returns its total in bytes, the blocks
# whose length is a 32-bit number of slots (named, with a description for
# the message), and the design in words.
native_storage <- function(null, form, s, npermut) {
  counts <- form == "2"
  nc <- s$ncat
  # The accumulators of the pooled count outputs: observed V and F, and the
  # npermut rows of permuted values that are counted once every group is in.
  pooled <- if (counts) 2 * vec_bytes(nc) + tab_bytes(npermut, nc) else 0
  switch(null,
    between = list(
      bytes = tab_bytes(s$ngrp, nc) + 2 * vec_bytes(nc) + vec_bytes(s$ngrp) +
        2 * intvec_bytes(s$nrec) + counts * vec_bytes(nc),
      blocks = NULL,
      design = sprintf("%s records in %s groups x %s categories",
                       big(s$nrec), big(s$ngrp), big(nc))),
    across = {
      # The units held by their non-zero cells (at most one per record),
      # with what builds them; the group table as counts and as reals. The
      # unit rows are also laid out whole when that takes at most four
      # slots per cell, hence never beyond four per record.
      groups <- s$ngrp * count_stride(nc)
      whole <- s$nunit * count_stride(nc)
      list(
        bytes = intvec_bytes(s$nunit + 1) + 3 * intvec_bytes(s$nrec) +
          2 * intvec_bytes(nc) + intvec_bytes(s$nunit) + intvec_bytes(groups) +
          (whole <= 4 * s$nrec) * intvec_bytes(whole) +
          tab_bytes(s$ngrp, nc) + 2 * vec_bytes(nc) + vec_bytes(s$ngrp) +
          2 * intvec_bytes(s$nunit) + counts * vec_bytes(nc),
        blocks = stats::setNames(groups, sprintf(
          "its group table of %s x %s cells (categories padded to a multiple of 4)",
          big(s$ngrp), big(count_stride(nc)))),
        design = sprintf("%s units in %s groups and %s categories",
                         big(s$nunit), big(s$ngrp), big(nc)))
    },
    within = list(
      # The records bucketed by group; the group in hand's table held by its
      # non-zero cells (at most one per record) with their quotients, its
      # records bucketed by unit, a row former, and the permutation of its
      # records. A group's table is held whole instead where its units x
      # categories is at most four times its records: the whole table, sized
      # for the largest such group, has at most that many rows.
      bytes = tab_bytes(whole_rows(s, nc), nc) +
        intvec_bytes(s$ngrp + 1) + 3 * intvec_bytes(s$nrec) + intvec_bytes(s$ngrp) +
        intvec_bytes(s$nunit) +
        2 * intvec_bytes(s$group_units + 1) + 5 * intvec_bytes(s$group_records) +
        vec_bytes(s$group_records) +
        2 * intvec_bytes(nc) + 2 * vec_bytes(nc) + vec_bytes(s$group_units) + pooled,
      blocks = NULL,
      design = within_design(s, nc, counts, npermut)),
    acrosswithin = list(
      # The units held by their non-zero cells (at most one per record), with
      # what builds them, their maps and their buckets by group; the group in
      # hand's subgroup table held by its non-zero cells (at most one per
      # record of the group) with their quotients, its unit slots bucketed
      # by subgroup, a row former, the permutation of its units, and its
      # units' cells copied together. A group's subgroup table is held
      # whole instead where its subgroups x categories is at most four
      # times its units' cells (at most its records): as integers (rows
      # padded to a multiple of 4) and as reals, with the group's units laid
      # out as whole padded rows where those take at most four slots per
      # cell.
      bytes = intvec_bytes(max(1, whole_rows(s, nc) * count_stride(nc))) +
        tab_bytes(whole_rows(s, nc), nc) +
        intvec_bytes(max(1, min(s$group_units * count_stride(nc), 4 * s$group_records))) +
        intvec_bytes(s$nunit + 1) + 3 * intvec_bytes(s$nrec) + 2 * intvec_bytes(nc) +
        5 * intvec_bytes(s$nunit) + 2 * intvec_bytes(s$ngrp) + intvec_bytes(s$ngrp + 1) +
        intvec_bytes(s$nsub) +
        2 * intvec_bytes(s$group_subs + 1) + 2 * intvec_bytes(s$group_records) +
        vec_bytes(s$group_records) +
        2 * intvec_bytes(nc) + 2 * vec_bytes(nc) + vec_bytes(s$group_subs) +
        3 * intvec_bytes(s$group_units) +
        intvec_bytes(s$group_units + 1) + 2 * intvec_bytes(s$group_records) + pooled,
      blocks = NULL,
      design = within_design(s, nc, counts, npermut)))
}

# The most rows of a nested group table held whole: rows x categories at
# most four times the group's records, and at least one row.
whole_rows <- function(s, nc)
  max(1, min(s$group_records, floor(4 * s$group_records / nc)))

within_design <- function(s, nc, counts, npermut)
  sprintf("%s units x %s categories%s", big(s$nunit), big(nc),
          if (counts) sprintf(" and %s permutations", big(npermut)) else "")

# The storage of the inertia test (testinter): the table and its weights
# copied, a permutation with its keys, and the class means.
inertia_storage <- function(nrow, ncol, nclass)
  list(bytes = 3 * vec_bytes(nrow) + vec_bytes(ncol) + tab_bytes(nrow, ncol) +
         2 * intvec_bytes(nrow) + tab_bytes(nclass, ncol) + vec_bytes(nclass),
       blocks = NULL,
       design = sprintf("%s rows x %s columns in %s classes", big(nrow), big(ncol), big(nclass)))

# The storage of Vinter: the table copied, the variances, frequencies and
# row sums.
vinter_storage <- function(nrow, ncol)
  list(bytes = tab_bytes(nrow, ncol) + 2 * vec_bytes(ncol) + vec_bytes(nrow),
       blocks = NULL,
       design = sprintf("a table of %s rows x %s columns", big(nrow), big(ncol)))

# Stops when a call described by `storage` (native_storage and the like)
# cannot have its working storage: a block beyond the 2^31 - 1 slots a
# 32-bit length describes, or a total beyond the memory the machine has
# available (when the system tells it). `what` names the routine.
check_storage <- function(storage, what, available = memory_available()) {
  limit <- .Machine$integer.max - 1
  over <- storage$blocks[storage$blocks > limit]
  if (length(over))
    stop(sprintf(paste("%s needs %s of working storage for %s: %s is beyond the",
                       "%s cells a 32-bit index reaches"),
                 what, show_bytes(storage$bytes), storage$design, names(over)[1L],
                 big(limit)), call. = FALSE)
  if (!is.na(available) && storage$bytes > available)
    stop(sprintf("%s needs %s of working storage for %s, more than the %s of memory available",
                 what, show_bytes(storage$bytes), storage$design, show_bytes(available)),
         call. = FALSE)
  invisible(storage$bytes)
}

# comptest's calls: the rows form with npermut_rows permutations and the
# counts form with npermut_counts, one after the other (so the larger of
# the two must fit).
check_test_storage <- function(null, codes, npermut_rows, npermut_counts,
                               available = memory_available()) {
  s <- design_sizes(codes)
  calls <- list(native_storage(null, "1", s, npermut_rows),
                native_storage(null, "2", s, npermut_counts))
  what <- sprintf("the %s test", null)
  for (storage in calls) check_storage(storage, what, available)
  invisible(max(vapply(calls, function(x) x$bytes, 0)))
}

# Bytes of memory available to new allocations, from the kernel's estimate
# (MemAvailable in /proc/meminfo, in kB); NA where the system does not give
# it, and the memory part of the check is then skipped.
memory_available <- function(file = "/proc/meminfo") {
  if (!file.exists(file)) return(NA_real_)
  lines <- tryCatch(readLines(file, warn = FALSE), error = function(e) character())
  line <- grep("^MemAvailable:", lines, value = TRUE)
  if (length(line) != 1L) return(NA_real_)
  kb <- suppressWarnings(as.double(gsub("[^0-9]", "", line)))
  if (is.na(kb)) NA_real_ else kb * 1024
}

# A whole number with spaces between thousands: 1 072 000.
big <- function(x) formatC(x, format = "f", digits = 0L, big.mark = " ")

# Bytes in words: 16.9 GB, 350.2 MB, 12.0 kB (powers of 1000).
show_bytes <- function(b) {
  units <- c(GB = 1e9, MB = 1e6, kB = 1e3)
  for (u in names(units)) if (b >= units[[u]]) return(sprintf("%.1f %s", b / units[[u]], u))
  sprintf("%.0f bytes", b)
}
