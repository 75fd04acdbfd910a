library(testthat)
library(compperm)

test_check("compperm")
