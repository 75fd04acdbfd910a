# Bioconductor's containers as `data`, and a formula given as a string:
# each must give the test of the same design in its plain form, draw for
# draw under one seed.

# Ten samples in two conditions, four cell types: the samples x cell types
# counts, the samples' table, and one row per cell (the same design as
# records), rows shuffled so that no order is relied on.
container_fixture <- function() {
  set.seed(5)
  counts <- matrix(rpois(40, rep(c(20, 10, 6, 3, 10, 18, 12, 8), each = 5)), nrow = 10,
                   dimnames = list(sprintf("s%02d", 1:10), c("B", "NK", "T", "mono")))
  samples <- data.frame(condition = rep(c("ctrl", "treated"), each = 5),
                        row.names = rownames(counts))
  at <- which(counts > 0, arr.ind = TRUE)
  n <- counts[at]
  cells <- data.frame(celltype = rep(colnames(counts)[at[, 2]], n),
                      sample = rep(rownames(counts)[at[, 1]], n))
  cells$condition <- samples$condition[match(cells$sample, rownames(samples))]
  set.seed(3)
  cells <- cells[sample(nrow(cells)), ]
  rownames(cells) <- sprintf("cell%03d", seq_len(nrow(cells)))
  list(counts = counts, samples = samples, cells = cells)
}

same_test <- function(a, b) {
  for (k in c("V", "p.value", "T", "T.p.value", "count", "nperm", "null"))
    expect_identical(a[[k]], b[[k]], label = k)
}

test_that("a DataFrame and a string formula are read as a data frame and a formula", {
  skip_if_not_installed("S4Vectors")
  f <- container_fixture()
  run <- function(formula, data)
    comptest(formula, data = data, null = "across", nperm = 99, seed = 7, progress = FALSE)
  ref <- run(celltype ~ condition / sample, f$cells)
  same_test(run(celltype ~ condition / sample, S4Vectors::DataFrame(f$cells)), ref)
  same_test(run("celltype ~ condition / sample", f$cells), ref)
  # A string's variables are found where the call is made, as lm() finds them.
  local({
    M <- f$counts
    same_test(comptest("M ~ condition", data = f$samples, null = "across", nperm = 99,
                       seed = 7, progress = FALSE),
              run(f$counts ~ condition, f$samples))
  })
  # Row names carry over: a DataFrame of the samples pairs with the matrix.
  same_test(run(f$counts ~ condition, S4Vectors::DataFrame(f$samples)),
            run(f$counts ~ condition, f$samples))
  expect_error(run("celltype ~", f$cells), "cannot read 'formula' = \"celltype ~\"", fixed = TRUE)
})

test_that("a SingleCellExperiment's cells and a SummarizedExperiment's assay test as their counts", {
  skip_if_not_installed("SingleCellExperiment")
  skip_if_not_installed("SummarizedExperiment")
  f <- container_fixture()
  ref <- comptest(f$counts ~ condition, data = f$samples, null = "across", nperm = 99,
                  seed = 7, progress = FALSE)
  genes <- matrix(0L, 2, nrow(f$cells), dimnames = list(c("g1", "g2"), rownames(f$cells)))
  sce <- SingleCellExperiment::SingleCellExperiment(list(counts = genes),
                                                    colData = S4Vectors::DataFrame(f$cells))
  same_test(comptest(celltype ~ condition / sample, data = sce, null = "across", nperm = 99,
                     seed = 7, progress = FALSE), ref)
  # Features x samples; colData holds a column named as the assay, which
  # the response does not mean.
  se <- SummarizedExperiment::SummarizedExperiment(
    list(counts = t(f$counts)),
    colData = S4Vectors::DataFrame(f$samples, counts = 1))
  same_test(comptest(counts ~ condition, data = se, null = "across", nperm = 99, seed = 7,
                     progress = FALSE), ref)
  # A response that is neither an assay nor a column of colData is named,
  # with the assays it could have meant.
  expect_error(comptest(cell_kind ~ condition, data = se, null = "across"),
               "the response 'cell_kind' is neither an assay of 'data' = se (\"counts\") nor a column of its colData",
               fixed = TRUE)
  # The response may still be a variable of the formula's environment.
  local({
    kind <- f$cells$celltype
    same_test(comptest(kind ~ condition / sample, data = sce, null = "across", nperm = 99,
                       seed = 7, progress = FALSE), ref)
  })
  # A sparse assay is read as sparse counts.
  skip_if_not_installed("Matrix")
  SummarizedExperiment::assay(se, "counts") <- Matrix::Matrix(t(f$counts), sparse = TRUE)
  same_test(comptest(counts ~ condition, data = se, null = "across", nperm = 99, seed = 7,
                     progress = FALSE), ref)
})
