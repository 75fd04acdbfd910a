# Bioconductor's containers as comptest()'s `data` (their packages are
# only suggested: an object of these classes exists only where they are
# installed, and is recognised by its class alone).
#
#   DataFrame             a data frame of S4Vectors: read as the data frame
#                         it converts to, its columns and row names kept.
#   SummarizedExperiment  features x samples, its colData describing the
#   (and SingleCellExperiment, which extends it)
#                         samples. When the formula's response is the name
#                         of one of its assays, that assay, turned samples x
#                         features, is the matrix response: the samples are
#                         the units, the features the categories, colData
#                         the design (counts ~ condition). Otherwise the
#                         columns are the records and colData their
#                         variables (celltype ~ condition / sample: one
#                         record per cell), which the engine tallies into
#                         the units' cells as it does any records.

# Whether `x` is of the S4 class `class` or extends it (inherits() follows
# S4 inheritance), without loading the package that defines it.
is_container <- function(x, class) isS4(x) && inherits(x, class)

# `data` and `formula` as comptest() reads them: a container turned into
# the data frame (and, for an assay response, the matrix the formula's
# environment gives) of the description above; anything else as it is.
container_data <- function(data, formula, data_label) {
  if (is_container(data, "SummarizedExperiment")) return(experiment_data(data, formula, data_label))
  if (is_container(data, "DataFrame")) data <- as.data.frame(data, optional = TRUE)
  list(data = data, formula = formula)
}

# A SummarizedExperiment as above; a response named nowhere (not an
# assay, a column of colData or a variable of the formula's environment)
# stops naming the assays. The assay named by the response is
# bound, transposed, in an environment of its own whose parent is the
# formula's, so that the formula's other variables are found as before
# and the response means the assay even where colData has a column of
# that name.
experiment_data <- function(se, formula, data_label) {
  if (!requireNamespace("SummarizedExperiment", quietly = TRUE))
    stop(sprintf("'data' = %s is a %s: install the package SummarizedExperiment to read it",
                 data_label, class(se)[1L]), call. = FALSE)
  design <- as.data.frame(SummarizedExperiment::colData(se), optional = TRUE)
  lhs <- formula[[2L]]
  assays <- SummarizedExperiment::assayNames(se)
  env <- if (is.null(environment(formula))) parent.frame(2L) else environment(formula)
  if (is.name(lhs) && !(as.character(lhs) %in% c(assays, names(design))) &&
      !exists(as.character(lhs), envir = env))
    stop(sprintf(paste("the response '%s' is neither an assay of 'data' = %s (%s)",
                       "nor a column of its colData"), as.character(lhs), data_label,
                 if (length(assays)) paste(sprintf("\"%s\"", assays), collapse = ", ")
                 else "it has none"), call. = FALSE)
  if (!is.name(lhs) || !(as.character(lhs) %in% assays))
    return(list(data = design, formula = formula))
  name <- as.character(lhs)
  A <- SummarizedExperiment::assay(se, name, withDimnames = TRUE)
  # A sparse Matrix stays sparse (its t() is the Matrix package's); any
  # other array-like assay is read as a base matrix.
  M <- if (inherits(A, "Matrix") && requireNamespace("Matrix", quietly = TRUE)) Matrix::t(A)
       else t(as.matrix(A))
  if (is.null(rownames(M))) rownames(M) <- rownames(design)
  design <- design[setdiff(names(design), name)]
  env <- new.env(parent = env)
  assign(name, M, envir = env)
  environment(formula) <- env
  list(data = design, formula = formula)
}
