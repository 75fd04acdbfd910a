# The working storage of a native call, checked before the call so that a
# design the engine cannot hold stops with its size and its cause instead of
# reaching the library only to come back marked as failed. The sizes are
# the engine's own (the plan of a comptest() run, engine_matrix_storage):
# it lists the blocks of each call with the functions that allocate them.

# Stops when a call described by `storage` (chunk_storage and the like:
# bytes, block, block_what, design) cannot have its working storage: a
# block beyond the 2^31 - 1 slots a 32-bit length describes, or a total
# beyond the memory the machine has available (when the system tells it).
# `what` names the routine.
check_storage <- function(storage, what, available = memory_available()) {
  limit <- .Machine$integer.max - 1
  block <- storage[["block"]]   # exactly: a figure may give none
  if (!is.null(block) && block > limit)
    stop(sprintf(paste("%s needs %s of working storage for %s: %s, of %s slots, is beyond the",
                       "%s slots a 32-bit index reaches"),
                 what, show_bytes(storage$bytes), storage_words(storage), storage$block_what,
                 big(block), big(limit)), call. = FALSE)
  if (!is.na(available) && storage$bytes > available)
    stop(sprintf("%s needs %s of working storage for %s, more than the %s of memory available",
                 what, show_bytes(storage$bytes), storage_words(storage), show_bytes(available)),
         call. = FALSE)
  invisible(storage$bytes)
}

# The design of a storage figure in words: its field `design`, text or, as
# the storage queries give it when asked for no words, a function that
# forms the text (called only for a message that shows it).
storage_words <- function(storage) {
  d <- storage$design
  if (is.function(d)) d() else d
}

# Below this many bytes of working storage a run of comptest() is not
# checked against the memory available: reading the system's figure costs
# more than a small run (the engine still reports storage it cannot obtain).
memory_check_bytes <- 2^28

# The memory available for a call of `bytes` of working storage, as
# check_storage takes it: memory_available() beyond memory_check_bytes, NA
# (not checked) below.
available_for <- function(bytes)
  if (is.na(bytes) || bytes > memory_check_bytes) memory_available() else NA_real_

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
