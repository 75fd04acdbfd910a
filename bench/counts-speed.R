# Counts against records: comptest() on a units x categories table of
# counts (M ~ group) and on the same data expanded to one integer-coded
# record per row (category ~ group / unit), side by side in one run. Each
# side runs in a child Rscript under /usr/bin/time -v, so that its wall
# time and its peak resident memory are its own; the records side's time
# includes building the records from the table, as a user must.
#
#   target (default): 200 units x 1 000 categories, 5 x 10^5 counts a unit
#     (10^8 records), across, nperm 999: counts against records (the aim:
#     at least 30 times faster, at most a tenth of the peak memory);
#   big: 500 units x 2 000 categories, 5 x 10^6 counts a unit (2.5 x 10^9
#     records, past 2^31), counts only: across and across-within (aims
#     10 s and 1 GB each), between by tables (30 s, 2 GB), within by tables
#     under a multisession plan over the machine's cores (120 s, 2 GB in
#     the calling process and each worker).
#
#   prep: the preparation of a large sparse count matrix, a dgCMatrix of
#     10^5 units x 10^4 categories at 1% (10^7 non-zero cells, 120 MB of
#     slots), across: R's coding of the design and the engine's plan of it
#     (the cells built and checked, the observed values; no permutation;
#     R's coding also shown alone),
#     against the same with an earlier build of the package given as a
#     second library (its "before"). Each side runs in a fresh Rscript,
#     three times, the sides alternating; the time is the elapsed time of
#     the preparation, the peak its resident memory above what the process
#     held before it (the kernel's high-water mark VmHWM, reset through
#     /proc/self/clear_refs just before), and R's own allocations the max
#     used of gc(reset = TRUE) above what R held before. Aims: at most
#     0.5 s, a peak at most 3 x the input.
#
# Both sides of a comparison must give the same counts (checked).
#
# Usage: R_LIBS=<library with compperm> Rscript bench/counts-speed.R [target|big|small]
#        R_LIBS=<library> Rscript bench/counts-speed.R prep [<library before>]
args <- commandArgs(trailingOnly = TRUE)

# One design: nunit units in ngrp groups (nsub subgroups each) by ncat
# categories, each unit `depth` counts drawn with lognormal category shares
# (the same shares for every unit, so the null holds), saved for the children.
make_design <- function(nunit, ncat, depth, ngrp, nsub, file) {
  set.seed(1)
  share <- rlnorm(ncat, 0, 1.5)
  M <- t(stats::rmultinom(nunit, depth, share))
  dimnames(M) <- list(sprintf("u%04d", seq_len(nunit)), sprintf("c%04d", seq_len(ncat)))
  storage.mode(M) <- "double"          # counts a unit may pass 2^31 in total
  units <- data.frame(g = rep(sprintf("g%d", seq_len(ngrp)), length.out = nunit),
                      s = rep(sprintf("s%d", seq_len(nsub)), each = ngrp,
                              length.out = nunit))
  saveRDS(list(M = M, units = units), file)
}

# The child: one side of one case, printing its timings; its counts are
# saved beside the design for the parent to compare.
run_child <- function(side, null, method, nperm, file, workers) {
  suppressPackageStartupMessages(library(compperm))
  d <- readRDS(file)
  M <- d$M
  units <- d$units
  if (workers > 1L) future::plan(future::multisession, workers = workers)
  gc(reset = TRUE)
  t_build <- 0
  if (side == "counts") {
    f <- if (null == "acrosswithin") M ~ g / s else M ~ g
    t_test <- system.time(
      res <- comptest(f, data = units, null = null, method = method, nperm = nperm,
                      seed = 1, progress = FALSE))[["elapsed"]]
  } else {
    t_build <- system.time({
      k <- which(M > 0)
      n <- M[k]
      unit <- rep.int((k - 1L) %% nrow(M) + 1L, n)
      cat <- rep.int((k - 1L) %/% nrow(M) + 1L, n)
      rm(k, n)
      records <- data.frame(
        category = structure(cat, levels = colnames(M), class = "factor"),
        group = structure(match(units$g, unique(units$g))[unit],
                          levels = unique(units$g), class = "factor"),
        unit = structure(unit, levels = rownames(M), class = "factor"))
      rm(unit, cat)
    })[["elapsed"]]
    t_test <- system.time(
      res <- comptest(category ~ group / unit, data = records, null = null,
                      method = method, nperm = nperm, seed = 1,
                      progress = FALSE))[["elapsed"]]
  }
  worker_mb <- 0
  if (workers > 1L) {
    # The workers' own peaks (VmHWM), asked of them after the run: each
    # future lands on some worker, and enough of them reach every one.
    peak <- function() {
      Sys.sleep(0.05)
      line <- grep("^VmHWM:", readLines("/proc/self/status"), value = TRUE)
      c(Sys.getpid(), as.double(gsub("[^0-9]", "", line)) / 1024)
    }
    fs <- lapply(seq_len(4L * workers), function(i) future::future(peak(), seed = NULL))
    peaks <- do.call(rbind, lapply(fs, future::value))
    worker_mb <- max(peaks[, 2L])
    cat(sprintf("CHILD_WORKERS seen=%d\n", length(unique(peaks[, 1L]))))
    future::plan(future::sequential)
  }
  saveRDS(res$count, sprintf("%s.%s.%s.count.rds", file, side, null))
  cat(sprintf("CHILD build=%.3f test=%.3f R_max_used_MB=%.1f worker_MB=%.1f\n", t_build,
              t_test, sum(gc()[, 6L]), worker_mb))
}

# Runs a child under /usr/bin/time -v and reads back its figures.
measure <- function(side, null, method, nperm, file, workers = 1L) {
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                   value = TRUE)))
  out <- suppressWarnings(system2("/usr/bin/time",
    c("-v", file.path(R.home("bin"), "Rscript"), shQuote(script), "--child", side, null,
      method, nperm, shQuote(file), workers), stdout = TRUE, stderr = TRUE))
  line <- grep("^CHILD ", out, value = TRUE)
  if (!length(line)) {
    writeLines(out)
    stop(sprintf("the %s side of %s failed", side, null), call. = FALSE)
  }
  field <- function(name) as.double(sub(sprintf(".*%s=([0-9.]+).*", name), "\\1", line))
  rss <- as.double(sub(".*: ", "", grep("Maximum resident set size", out, value = TRUE)))
  wall <- sub(".*: ", "", grep("Elapsed \\(wall clock\\)", out, value = TRUE))
  parts <- as.double(strsplit(wall, ":")[[1L]])
  wall_s <- sum(parts * 60^(rev(seq_along(parts)) - 1))
  list(build = field("build"), test = field("test"), wall = wall_s,
       rss_mb = rss / 1024, R_mb = field("R_max_used_MB"), worker_mb = field("worker_MB"),
       count = readRDS(sprintf("%s.%s.%s.count.rds", file, side, null)))
}

report <- function(label, m) {
  cat(sprintf("  %-32s build %7.2f s  test %7.2f s  process %7.2f s  peak RSS %8.1f MB  (R's max used %8.1f MB)%s\n",
              label, m$build, m$test, m$wall, m$rss_mb, m$R_mb,
              if (m$worker_mb > 0) sprintf("; largest worker peak %.1f MB", m$worker_mb)
              else ""))
}

# The sparse design of 'prep': nunit x ncat at density `dens`, counts 1 +
# Poisson(3), units in 10 groups; saved uncompressed for the children.
make_sparse_design <- function(nunit, ncat, dens, file) {
  set.seed(2)
  per <- round(nunit * dens)
  i <- unlist(lapply(seq_len(ncat), function(k) sample.int(nunit, per)))
  M <- Matrix::sparseMatrix(i = i, j = rep(seq_len(ncat), each = per),
                            x = stats::rpois(length(i), 3) + 1, dims = c(nunit, ncat),
                            dimnames = list(sprintf("u%06d", seq_len(nunit)),
                                            sprintf("c%05d", seq_len(ncat))))
  units <- data.frame(g = sprintf("g%02d", rep_len(seq_len(10), nunit)),
                      row.names = rownames(M))
  saveRDS(list(M = M, units = units), file, compress = FALSE)
}

# A line of /proc/self/status in MB (VmRSS, VmHWM).
status_mb <- function(what) {
  line <- grep(sprintf("^%s:", what), readLines("/proc/self/status"), value = TRUE)
  as.double(gsub("[^0-9]", "", line)) / 1024
}

# The child of 'prep': the design coded and planned, as comptest() does
# before its first permutation, timed and its peak memory read; then a
# whole comptest() call of nperm 9 for context.
prep_child <- function(file) {
  suppressPackageStartupMessages({library(compperm); library(Matrix)})
  d <- readRDS(file)
  M <- d$M
  units <- d$units
  input_mb <- as.double(utils::object.size(M)) / 2^20
  t_code <- 0
  prepare <- function() {
    t_code <<- system.time({
      codes <- compperm:::matrix_codes(M, quote(comptest(M ~ g, data = units)), environment(),
                                       M ~ g, list(labels = c("M", "g"), depth = 1L), NULL,
                                       units)
      coded <- compperm:::cells_coded(codes)
    })[["elapsed"]]
    run <- compperm:::run_list("across", "records", 1, 9L, FALSE, FALSE, FALSE,
                               coded$input$ncat)
    run$local_ns <- 0
    compperm:::engine(coded$input, run)
  }
  invisible(gc())
  rss0 <- status_mb("VmRSS")
  reset <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE },
                    error = function(e) FALSE, warning = function(w) FALSE)
  held <- sum(gc(reset = TRUE)[, 2L])
  t_prep <- system.time(plan <- prepare())[["elapsed"]]
  peak <- status_mb("VmHWM") - rss0
  r_max <- sum(gc()[, 6L]) - held
  t_whole <- system.time(
    res <- comptest(M ~ g, data = units, null = "across", method = "records", nperm = 9,
                    seed = 1, exact = FALSE, adjust = "none", progress = FALSE))[["elapsed"]]
  saveRDS(list(V = plan$V, T = plan$T, count = res$count),
          sprintf("%s.%d.out.rds", file, Sys.getpid()))
  cat(sprintf("PREP prep=%.3f code=%.3f peak=%.1f reset=%d Rmax=%.1f input=%.1f whole=%.3f pid=%d\n",
              t_prep, t_code, peak, reset, r_max, input_mb, t_whole, Sys.getpid()))
}

# One 'prep' child with library `lib` first on the library path.
prep_measure <- function(lib, file) {
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                   value = TRUE)))
  libs <- paste(c(lib, .libPaths()), collapse = ":")
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(shQuote(script), "--prep-child", shQuote(file)),
                 stdout = TRUE, stderr = TRUE, env = sprintf("R_LIBS=%s", libs))
  line <- grep("^PREP ", out, value = TRUE)
  if (!length(line)) {
    writeLines(out)
    stop(sprintf("the prep child with library %s failed", lib), call. = FALSE)
  }
  field <- function(name) as.double(sub(sprintf(".*%s=([0-9.]+).*", name), "\\1", line))
  list(prep = field("prep"), code = field("code"), peak = field("peak"), reset = field("reset") == 1,
       Rmax = field("Rmax"), input = field("input"), whole = field("whole"),
       out = readRDS(sprintf("%s.%d.out.rds", file, field("pid"))))
}

if (length(args) && args[1L] == "--prep-child") {
  prep_child(args[2L])
  quit(save = "no")
}

if (length(args) && args[1L] == "--child") {
  run_child(args[2L], args[3L], args[4L], as.integer(args[5L]), args[6L],
            as.integer(args[7L]))
  quit(save = "no")
}

what <- if (length(args)) args[1L] else "target"
cores <- parallel::detectCores()
dir <- tempfile("counts-speed")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
file <- file.path(dir, "design.rds")
cat(sprintf("compperm %s, %d cores\n", utils::packageVersion("compperm"), cores))

if (what %in% c("target", "small")) {
  size <- if (what == "target") c(200, 1000, 5e5) else c(50, 200, 2e4)
  make_design(size[1], size[2], size[3], ngrp = 4, nsub = 1, file)
  cat(sprintf("%s units x %s categories, %s counts a unit (%s records), across, nperm 999\n",
              size[1], size[2], format(size[3], big.mark = " ", scientific = FALSE),
              format(size[1] * size[3], big.mark = " ", scientific = FALSE)))
  counts <- measure("counts", "across", "auto", 999, file)
  records <- measure("records", "across", "auto", 999, file)
  report("count matrix (M ~ g)", counts)
  report("integer-coded records", records)
  cat(sprintf("  same counts: %s\n", identical(counts$count, records$count)))
  cat(sprintf("  records / counts: %.1f x the time (process), %.1f x the peak memory\n",
              records$wall / counts$wall, records$rss_mb / counts$rss_mb))
  cat(sprintf("  records / counts, the test and the build alone: %.1f x the time\n",
              (records$build + records$test) / counts$test))
  if (what == "small")                 # the workers' path of 'big', in small
    report("within by tables, 2 workers", measure("counts", "within", "tables", 999, file, 2L))
}

if (what == "big") {
  make_design(500, 2000, 5e6, ngrp = 5, nsub = 4, file)
  cat("500 units x 2 000 categories, 5 000 000 counts a unit (2.5e9 records), nperm 999\n")
  cases <- list(list("across", "auto", 1L, "across"),
                list("acrosswithin", "auto", 1L, "across-within (M ~ g / s)"),
                list("between", "tables", 1L, "between by tables"),
                list("within", "tables", cores,
                     sprintf("within by tables, %d workers", cores)))
  for (cs in cases) {
    m <- measure("counts", cs[[1]], cs[[2]], 999, file, cs[[3]])
    report(cs[[4]], m)
  }
}

if (what == "prep") {
  before <- if (length(args) >= 2L) normalizePath(args[2L]) else NULL
  after <- find.package("compperm")
  after <- dirname(after)
  make_sparse_design(1e5, 1e4, 0.01, file)
  cat("dgCMatrix of 100 000 units x 10 000 categories at 1% (10^7 non-zero cells), across\n")
  cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
  sides <- c(after = after, before = before)
  runs <- list()
  for (round in 1:3) for (side in names(sides))
    runs[[length(runs) + 1L]] <- c(list(side = side), prep_measure(sides[[side]], file))
  med <- function(side, what) stats::median(vapply(Filter(function(r) r$side == side, runs),
                                                   function(r) r[[what]], 0))
  input <- runs[[1L]]$input
  cat(sprintf("  input: %.1f MB (the matrix's slots); peak resident memory %s\n", input,
              if (all(vapply(runs, `[[`, NA, "reset"))) "above the process before the step (VmHWM reset)"
              else "VmHWM not resettable here: the process's whole peak above its size before"))
  for (side in names(sides))
    cat(sprintf(paste("  %-6s (%s): preparation %6.3f s (R's coding %5.3f s, the engine's",
                      "plan the rest), peak %7.1f MB = %4.2f x the input, R's allocations",
                      "%7.1f MB; whole comptest(nperm = 9) %6.2f s\n"),
                side, sides[[side]], med(side, "prep"), med(side, "code"), med(side, "peak"),
                med(side, "peak") / input, med(side, "Rmax"), med(side, "whole")))
  if (!is.null(before)) {
    same <- all(vapply(runs, function(r) identical(r$out, runs[[1L]]$out), NA))
    cat(sprintf("  same observed values and counts on both sides: %s\n", same))
    cat(sprintf("  before / after: %.1f x the preparation time, %.1f x its peak memory\n",
                med("before", "prep") / med("after", "prep"),
                med("before", "peak") / med("after", "peak")))
  }
  cat(sprintf("  aims: preparation at most 0.5 s (%s), peak at most 3 x the input (%s)\n",
              if (med("after", "prep") <= 0.5) "met" else "NOT met",
              if (med("after", "peak") <= 3 * input) "met" else "NOT met"))
}
