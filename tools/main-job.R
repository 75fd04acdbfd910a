# The main job: compperm's permutation tests from R on the bundled data.
library(compperm)

tbl <- read.csv(system.file("extdata", "example-table.csv", package = "compperm"),
                row.names = 1)
x <- as.matrix(tbl)
cat("Example table (sites by categories):\n")
print(x)
v <- .C("Vinter", as.double(t(x)), nrow(x), ncol(x), as.integer(sum(x)),
        res = double(ncol(x)), PACKAGE = "compperm")$res
names(v) <- colnames(x)
cat("\nProfile variance of each category between sites:\n")
print(v)
