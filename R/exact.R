# Complete enumeration of the arrangements of a null model.

# "exact: all 70 arrangements of the units": how an enumerated run was made.
exact_text <- function(exact)
  sprintf("exact: all %s arrangements of the %s",
          format(exact$arrangements, big.mark = ",", scientific = FALSE), exact$items)
