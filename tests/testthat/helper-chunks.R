# Runs `code` with the value of compperm's internal `name` set to `value`,
# restoring it afterwards: chunk sizes and cost estimates changed for a
# test, as a faster or slower machine would have them.
with_namespace_value <- function(name, value, code) {
  ns <- asNamespace("compperm")
  old <- get(name, envir = ns)
  utils::assignInNamespace(name, value, ns = "compperm")
  on.exit(utils::assignInNamespace(name, old, ns = "compperm"))
  code
}

# Runs `code` with every run cut into chunks of about 10 ms of estimated
# work, none run in the calling process for being short.
with_small_chunks <- function(code)
  with_namespace_value("chunk_local_ns", 0,
                       with_namespace_value("chunk_target_ns", 1e7, code))
