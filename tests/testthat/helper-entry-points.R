# The host entry points as tests/entry-points.txt describes them (the
# file's header gives its fields): a list by name, each with writes, layout,
# args (the argument names in order), types (by name: "int" or "double") and
# sizes (the names of the size arguments). The registration, bad-argument
# and fuzz tests all read that one file.
entry_points <- local({
  path <- test_path("..", "entry-points.txt")
  lines <- trimws(sub("#.*$", "", readLines(path)))
  fields <- strsplit(lines[nzchar(lines)], "[[:space:]]+")
  table <- lapply(fields, function(f) {
    arg <- f[-(1:3)]
    name <- sub(":.*$", "", arg)
    type <- sub("[+]$", "", sub("^[^:]*:", "", arg))
    list(writes = f[2], layout = f[3], args = name,
         types = stats::setNames(type, name),
         sizes = name[endsWith(arg, "+")])
  })
  stats::setNames(table, vapply(fields, `[`, "", 1))
})

# The length of an entry point's output under its layout, for ncat
# categories (ncol columns for Vinter) and npermut np; an NA np counts as no
# permutation, the layout the NaN mark covers.
layout_length <- function(layout, ncat, np, ncol = NA) {
  if (is.na(np)) np <- 0L
  switch(layout,
         cols = ncol,
         rows1 = max(np, 1) * ncat,
         rows = (max(np, 0) + 1) * ncat,
         counts = ncat + 3,
         values = max(np, 0) + 1,
         stop("unknown layout ", layout, call. = FALSE))
}

# The storage mode R must pass for a table type.
storage_of <- function(type) c(int = "integer", double = "double")[[type]]
