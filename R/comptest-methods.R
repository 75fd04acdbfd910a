# Methods for "comptest" objects: print, summary, as.data.frame and plot.

# The counts as they are shown: by position (categories 1..k, then T1, T2,
# T3), never by name, since a category may be called "T1" or share a name
# with another; NA where the observed value is undefined (NaN), since a count
# against an undefined value is no count at all, and where the engine marked
# the count itself NaN.
shown_counts <- function(x) {
  count <- unname(x$count)
  count[is.nan(unname(c(x$V, x$T))) | is.nan(count)] <- NA_real_
  count
}

# The table of the per-category results and the one of T1, T2, T3, as
# matrices for printCoefmat, the counts taken by position. The categories'
# adjusted p-values, when the result has them, come last, so that the
# significance marks go by them.
comptest_tables <- function(x, counts = FALSE) {
  k <- length(x$V)
  count <- shown_counts(x)
  adjusted <- x$adjust != "none"
  # With the counts (summary), the 99% intervals of the Monte Carlo p-values.
  ci <- if (counts && !is_exact(x)) pvalue_intervals(x)
  cats <- cbind(V = x$V, count = if (counts) count[seq_len(k)],
                "99% low" = ci[seq_len(k), 1L], "99% high" = ci[seq_len(k), 2L],
                "Pr(>=V)" = x$p.value,
                "Pr(adj)" = if (adjusted) x$p.adjusted)
  tstat <- cbind(statistic = x$T, count = if (counts) count[k + 1:3],
                 "99% low" = ci[k + 1:3, 1L], "99% high" = ci[k + 1:3, 2L],
                 "Pr(>=T)" = x$T.p.value)
  list(categories = cats, statistics = tstat)
}

# The adjustment of the categories' p-values in words: "none", or the method
# and the number of categories adjusted for.
comptest_adjust_text <- function(x) {
  k <- sum(!is.na(x$p.value))
  switch(x$adjust,
    none = "none",
    holm = sprintf("for %d categories by Holm's step-down method", k),
    minP = sprintf("for %d categories by Westfall and Young's step-down min-P", k))
}

comptest_title <- function(x)
  sprintf("Permutation test of composition, null model \"%s\":\n\t%s",
          x$null, null_models[[x$null]]$text)

# The design in words: its sizes; a design given as counts first as the
# units x categories table it is, with its total of records.
comptest_sizes <- function(x) {
  s <- x$sizes
  if (identical(x$form, "counts")) {
    if (is.na(s[["units"]]))          # long counts of groups, without units
      return(sprintf("%s groups x %s categories, %s records", big(s[["groups"]]),
                     big(s[["categories"]]), big(s[["records"]])))
    levels <- c(groups = "groups", subgroups = "subgroups")
    l <- s[names(levels)]
    l <- l[!is.na(l)]
    return(sprintf("%s units x %s categories, %s records; %s", big(s[["units"]]),
                   big(s[["categories"]]), big(s[["records"]]),
                   paste(big(l), levels[names(l)], collapse = ", ")))
  }
  parts <- c(records = "records", groups = "groups", subgroups = "subgroups",
             units = "units", categories = "categories")
  s <- s[!is.na(s)]
  paste(s, parts[names(s)], collapse = ", ")
}

# One table of results through printCoefmat: the first column the
# statistic, the p-values last; the significance legend when asked.
print_result_table <- function(m, digits, signif.stars, legend)
  stats::printCoefmat(m, digits = digits, signif.stars = signif.stars,
                      signif.legend = legend, P.values = TRUE,
                      has.Pvalue = TRUE, cs.ind = 1L, tst.ind = integer(0),
                      zap.ind = integer(0), na.print = "NA")

# The categories' table, then the one of T1, T2, T3 (the only one with the
# legend), each under its heading when headings are given.
print_comptest_tables <- function(tables, digits, signif.stars, headings = NULL) {
  if (!is.null(headings)) cat("\n", headings[1L], "\n", sep = "")
  print_result_table(tables$categories, digits, signif.stars, FALSE)
  cat("\n")
  if (!is.null(headings)) cat(headings[2L], "\n", sep = "")
  print_result_table(tables$statistics, digits, signif.stars, signif.stars)
}

# "999 (seed 12345)": the number of permutations and the seed of the run.
comptest_permutations <- function(x) sprintf("%d (seed %.0f)", x$nperm, x$seed)

# How the p-values are formed: over nperm random arrangements and the
# observed one, or, under complete enumeration, over all the arrangements
# (the observed one among them).
comptest_pvalue_rule <- function(x) {
  if (is_exact(x))
    return(sprintf("p-value = (number of arrangements at or above observed) / %.0f",
                   x$exact$arrangements))
  sprintf("p-value = (number at or above observed + 1) / %.0f", x$nperm + 1)
}

# How the permutations were made: the method that ran.
comptest_method <- function(x) {
  sprintf("\"%s\" (%s)", x$method,
          if (x$method == "tables") "random tables with the observed margins"
          else "each permutation made on the records or units")
}

# The most categories print() shows; of more, those of smallest p-value.
print_max_categories <- 20L

# Lines of at most `width` characters from `pieces`, the parts of one line
# in order: as many pieces as fit go on a line, the next starts a new one
# indented by `indent`; a piece too long for a line of its own is broken
# between words.
fit_lines <- function(pieces, width = getOption("width"), indent = "  ") {
  out <- character(0)
  line <- ""
  put <- function(text) {
    if (!nzchar(line)) return(text)
    if (nchar(line, "width") + nchar(text, "width") <= width) return(paste0(line, text))
    out <<- c(out, line)
    paste0(indent, sub("^ +", "", text))
  }
  for (p in pieces) {
    if (nchar(if (nzchar(line)) paste0(indent, p) else p, "width") <= width) {
      line <- put(p)
      next
    }
    # Too long for any line: word by word.
    words <- strsplit(p, " ", fixed = TRUE)[[1L]]
    words <- words[nzchar(words)]
    lead <- sub("^( *).*$", "\\1", p)
    for (i in seq_along(words)) line <- put(paste0(if (i == 1L) lead else " ", words[i]))
  }
  c(out, line)
}

# The categories print() shows: all of them, in their order, up to
# print_max_categories; of more, that many with the smallest p-values
# (ties and undefined p-values in category order), in increasing order.
shown_categories <- function(x) {
  k <- length(x$V)
  if (k <= print_max_categories) return(seq_len(k))
  order(unname(x$p.value))[seq_len(print_max_categories)]
}

print.comptest <- function(x, digits = max(3L, getOption("digits") - 3L),
                           signif.stars = getOption("show.signif.stars"), ...) {
  width <- getOption("width")
  # The title's lines each after a tab (8 columns), where that fits.
  title <- strsplit(comptest_title(x), "\n\t", fixed = TRUE)[[1L]]
  title <- unlist(lapply(title, function(t)
    if (8L + nchar(t, "width") <= width) paste0("\t", t) else fit_lines(t, width)))
  cat("\n", paste0(title, "\n"), "\n", sep = "")
  lines <- c(fit_lines(c(paste0("data:  ", deparse_one(x$formula)),
                         paste0("  (", comptest_sizes(x), ")")), width),
             fit_lines(c(paste0(if (is_exact(x)) exact_text(x$exact)
                                else sub(" ", " permutations ", comptest_permutations(x)),
                                " by method \"", x$method, "\""),
                         sub("^\"[^\"]*\"", "", comptest_method(x))), width),
             fit_lines(comptest_pvalue_rule(x), width),
             if (x$adjust != "none")
               fit_lines(paste0("Pr(adj): adjusted ", comptest_adjust_text(x)), width),
             fit_lines(mc_error_pieces(x), width))
  cat(lines, sep = "\n")
  cat("\n")
  tables <- comptest_tables(x)
  shown <- shown_categories(x)
  k <- length(x$V)
  tables$categories <- tables$categories[shown, , drop = FALSE]
  print_result_table(tables$categories, digits, signif.stars, FALSE)
  if (length(shown) < k)
    cat(fit_lines(c(sprintf("(%d of the %s categories shown, those of smallest p-value;",
                            length(shown), big(k)),
                    " as.data.frame(x) gives them all)"), width), sep = "\n")
  cat("\n")
  print_result_table(tables$statistics, digits, signif.stars, signif.stars)
  cat("\n")
  invisible(x)
}

summary.comptest <- function(object, ...) {
  structure(list(title = comptest_title(object), formula = object$formula,
                 variables = object$variables, sizes = object$sizes, form = object$form,
                 nperm = object$nperm, seed = object$seed, null = object$null,
                 method = object$method, exact = object$exact,
                 rule = comptest_pvalue_rule(object),
                 halfwidth = if (!is_exact(object)) mc_halfwidth(object$nperm),
                 tables = comptest_tables(object, counts = TRUE),
                 adjust = comptest_adjust_text(object),
                 kept = if (is.null(object$perm)) 0L else nrow(object$perm),
                 effects = effects_section(object)),
            class = "summary.comptest")
}

# The engine's tie margin as print shows it: "1e-9".
tie_text <- function() sub("e-0*", "e-", format(engine_facts$tie_margin))

print.summary.comptest <- function(x, digits = max(3L, getOption("digits") - 3L),
                                   signif.stars = getOption("show.signif.stars"), ...) {
  cat("\n\t", x$title, "\n\n", sep = "")
  cat("Formula:  ", deparse_one(x$formula), "\n", sep = "")
  cat("Design:   ", paste(sprintf("%s = %s", names(x$variables), x$variables),
                          collapse = ", "), "\n", sep = "")
  cat("Sizes:    ", comptest_sizes(x), "\n", sep = "")
  if (isTRUE(x$exact$enumerated)) {
    cat("Permutations: ", exact_text(x$exact), "; count = arrangements >= observed ",
        "(ties to ", tie_text(), " included, the observed one among them); ",
        "p-value = count / ", format(x$exact$arrangements, scientific = FALSE),
        "\n", sep = "")
  } else {
    cat("Permutations: ", comptest_permutations(x), "; count = permuted values >= observed (ties to ",
        tie_text(), " included); ",
        "p-value = (count + 1) / ", x$nperm + 1, "\n", sep = "")
    cat("Intervals: 99% Clopper-Pearson for the p-value of all arrangements, ",
        "from count / ", x$nperm, " (0.05 is known to +/- ",
        format(signif(x$halfwidth, 2)), ")\n", sep = "")
  }
  cat("Method:   ", comptest_method(x), "\n", sep = "")
  if (x$kept > 0L)
    cat("Kept:     ", x$kept, " permuted rows, those the counts were taken over\n",
        sep = "")
  cat("Adjusted: ", x$adjust, if (x$adjust != "none") " (Pr(adj))", "\n", sep = "")
  print_comptest_tables(x$tables, digits, signif.stars,
                        c("Profile variance by category:", "Summary statistics:"))
  if (length(x$effects)) {
    cat("\nWhere the difference lies (z of the share, largest |z|, Pr(adj) <= 0.05):\n")
    cat(paste0("  ", x$effects), sep = "\n")
  }
  cat("\n")
  invisible(x)
}

as.data.frame.comptest <- function(x, row.names = NULL, optional = FALSE,
                                   what = c("results", "effects"), ...) {
  what <- match_choice(what, c("results", "effects"), "what")
  if (what == "effects") {
    if (is.null(x$effects))
      stop(paste("this result has no effects: comptest() forms them unless effects = FALSE,",
                 "and by default not for more than 10^6 levels x categories"),
           call. = FALSE)
    d <- x$effects
    if (!is.null(row.names)) row.names(d) <- row.names
    return(d)
  }
  k <- length(x$V)
  ci <- pvalue_intervals(x)
  data.frame(term = c(names(x$V), names(x$T)),
             type = c(rep("category", k), rep("summary", 3L)),
             observed = unname(c(x$V, x$T)),
             count = shown_counts(x),
             p.value = unname(c(x$p.value, x$T.p.value)),
             conf.low = unname(ci[, 1L]), conf.high = unname(ci[, 2L]),
             p.adjusted = c(unname(x$p.adjusted), rep(NA_real_, 3L)),
             row.names = row.names, stringsAsFactors = FALSE)
}

# The categories plot() draws when `which` is not given: all of them up to
# `max_panels`, beyond that the max_panels with the smallest p-values (ties
# and undefined p-values in category order), in increasing order of p-value,
# with a message of a few lines naming at most ten of those left out.
default_panels <- function(x, max_panels = 16L) {
  k <- length(x$V)
  if (k <= max_panels) return(seq_len(k))
  shown <- order(unname(x$p.value))[seq_len(max_panels)]
  left <- setdiff(seq_len(k), shown)
  message(paste(fit_lines(c(sprintf("drawing the %d categories with the smallest p-values of %s;",
                                    max_panels, big(k)),
                            sprintf(" %s left out (draw them with 'which'):", big(length(left))),
                            paste0(" ", name_list(names(x$V)[left], 10L))),
                          getOption("width")),
                collapse = "\n"))
  shown
}

# The positions of the categories `which` names or numbers.
panel_positions <- function(which, cats) {
  # Categories are looked up by position from here on: names pick the
  # first category of that name, as match() does.
  if (is.numeric(which)) {
    bad <- is.na(which) | which < 1 | which > length(cats) | which != trunc(which)
    if (any(bad))
      stop(sprintf("'which' must name categories or number them 1..%d: %s is not one",
                   length(cats), format(which[bad][1L])), call. = FALSE)
    return(as.integer(which))
  }
  if (is.character(which)) {
    bad <- !(which %in% cats)
    if (any(bad))
      stop(sprintf("'which' must name categories: %s is not one of %s",
                   dQuote(which[bad][1L], FALSE),
                   paste(dQuote(cats, FALSE), collapse = ", ")), call. = FALSE)
    return(match(which, cats))
  }
  stop(sprintf("'which' must be category names or numbers, not %s", class(which)[1L]),
       call. = FALSE)
}

# Stops, before anything is drawn, when the device's figure regions (one
# per panel of the current layout) leave no room inside their margins.
check_panels_fit <- function(n) {
  fin <- graphics::par("fin")
  mai <- graphics::par("mai")
  if (fin[1L] <= mai[2L] + mai[4L] || fin[2L] <= mai[1L] + mai[3L])
    stop(sprintf(paste("%d panel%s do%s not fit the device (%.2f x %.2f inches per",
                       "panel): open a larger device or choose fewer categories with 'which'"),
                 n, if (n == 1L) "" else "s", if (n == 1L) "es" else "",
                 fin[1L], fin[2L]), call. = FALSE)
}

# Arguments for a plot call: the user's (`dots`), then those of `defaults`
# that the user did not give, so that the user's values win.
with_defaults <- function(dots, defaults)
  c(dots, defaults[setdiff(names(defaults), names(dots))])

# The permutations in words: "999 permutations", or under complete
# enumeration "all 70 arrangements".
permutations_words <- function(x) {
  if (is_exact(x)) sprintf("all %s arrangements", big(x$exact$arrangements))
  else sprintf("%s permutations", big(x$nperm))
}

# `text` cut at its end, with "...", to at most `width` inches at character
# expansion `cex` (relative to par("cex"), as strwidth takes it) and font
# `font` on the current device; whole when it fits.
fit_text <- function(text, width, cex, font) {
  wide <- function(t) graphics::strwidth(t, units = "inches", cex = cex, font = font)
  if (wide(text) <= width) return(text)
  n <- nchar(text)
  while (n > 1L && wide(paste0(substr(text, 1L, n - 1L), "...")) > width) n <- n - 1L
  paste0(substr(text, 1L, n - 1L), "...")
}

# A panel's title: the category's name, cut to the width the panel's title
# can take (the plot region and the narrower of its side margins, either
# side, since the title is centred on the region), and beneath it, on a line
# of its own at the panel's text size, the p-value, so that neither runs
# into the next panel whatever the name's length.
panel_title <- function(name, p) {
  mai <- graphics::par("mai")
  room <- graphics::par("pin")[1L] + 2 * min(mai[2L], mai[4L])
  graphics::title(main = fit_text(name, room, graphics::par("cex.main"),
                                  graphics::par("font.main")), line = 1.3)
  # mtext's cex is absolute: the panel's own text size.
  graphics::mtext(sprintf("p = %s", format.pval(p, digits = 2L)), side = 3L,
                  line = 0.25, cex = graphics::par("cex"))
}

# Histograms of the kept permuted profile variances of the chosen
# categories, the observed value of each as a red line. Several panels fill
# the device in a grid of small margins, their axes titled once for all in
# the outer margin, with the null model and the permutations above them.
plot.comptest <- function(x, which = NULL, breaks = "Sturges",
                          what = c("permutations", "effects"), ...) {
  what <- match_choice(what, c("permutations", "effects"), "what")
  if (what == "effects") return(plot_effects(x, ...))
  if (is.null(x$perm))
    stop("no permuted values kept: run comptest() with keep = TRUE to plot them",
         call. = FALSE)
  cats <- colnames(x$perm)
  which <- if (is.null(which)) default_panels(x) else panel_positions(which, cats)
  several <- length(which) > 1L
  about <- sprintf("null model \"%s\", %s", x$null, permutations_words(x))
  if (several) {
    grid <- grDevices::n2mfrow(length(which))
    op <- graphics::par(mfrow = grid, oma = c(1.5, 1.5, 2, 0),
                        mar = c(2.2, 2.2, 2.6, 1.2), mgp = c(1.3, 0.4, 0), tcl = -0.3)
    on.exit(graphics::par(op))
    # mfrow shrinks text to 0.83 for a grid of 2 x 2 and to 0.66 for 3 or
    # more rows or columns; 0.8 keeps titles and p-values legible on a
    # small device, the titles at that size too so that more of a long name
    # fits.
    if (max(grid) >= 3L) graphics::par(cex = 0.8, cex.main = 1)
  }
  check_panels_fit(length(which))
  dots <- list(...)
  own_title <- "main" %in% names(dots)
  for (j in which) {
    v <- x$perm[, j]
    obs <- unname(x$V[j])
    h <- graphics::hist(v, breaks = breaks, plot = FALSE)
    args <- with_defaults(dots, list(main = "", xlab = if (several) "" else
                                       sprintf("profile variance V (%s)", about),
                                     ylab = if (several) "" else "Frequency",
                                     xlim = range(h$breaks, obs), col = "grey85",
                                     border = "grey40"))
    do.call(graphics::plot, c(list(h), args))
    graphics::abline(v = obs, col = "red", lwd = 2)
    if (!own_title) panel_title(cats[j], unname(x$p.value[j]))
  }
  if (several) {
    graphics::mtext(sprintf("%s (red: observed)", about), side = 3L, outer = TRUE,
                    line = 0.5, font = 2L)
    graphics::mtext("profile variance V", side = 1L, outer = TRUE, line = 0.3)
    graphics::mtext("Frequency", side = 2L, outer = TRUE, line = 0.3)
  }
  invisible(x)
}

# The margins (lines) and text sizes of the effects heat map on the current
# device, levels as rows and categories as columns: each label at most the
# height of a line of text and at most as big as its row (column) is high
# (wide), the margins as wide as the longest label so labels are not cut,
# and each cell's value at most 0.8 and small enough to fit its cell. The
# plot region is first taken with margins of 7 and 6 lines, then the
# margins are set from the labels' sizes.
heat_map_fit <- function(levels, cats) {
  csi <- graphics::par("csi")
  fin <- graphics::par("fin")
  wide <- function(t, cex) max(graphics::strwidth(t, units = "inches", cex = cex))
  cell_h <- (fin[2L] - (7 + 3) * csi) / length(levels)
  cell_w <- (fin[1L] - (6 + 5) * csi) / length(cats)
  cex_y <- max(0.3, min(1, cell_h / csi))
  cex_x <- max(0.3, min(1, cell_w / csi))
  bottom <- max(4, wide(cats, cex_x) / csi + 1.5)
  left <- max(4, wide(levels, cex_y) / csi + 1.5)
  cell_h <- (fin[2L] - (bottom + 3) * csi) / length(levels)
  cell_w <- (fin[1L] - (left + 5) * csi) / length(cats)
  cex_cell <- max(0.3, min(0.8, 0.9 * cell_h / csi, 0.9 * cell_w / wide("-0.0", 1)))
  list(mar = c(bottom, left, 3, 5), cex_x = cex_x, cex_y = cex_y, cex_cell = cex_cell)
}

# The colour key of the heat map: a bar in the right margin, as tall as the
# plot region, one band per colour between its breaks, marked at -lim,
# 0 and lim (and halfway), titled z.
effects_key <- function(cols, breaks) {
  usr <- graphics::par("usr")
  per_inch <- diff(usr[1:2]) / graphics::par("pin")[1L]
  x0 <- usr[2L] + 0.25 * per_inch
  x1 <- x0 + 0.2 * per_inch
  lim <- breaks[length(breaks)]
  # Where z falls on the bar: -lim at the bottom of the region, lim at its top.
  at <- function(v) usr[3L] + (v + lim) / (2 * lim) * (usr[4L] - usr[3L])
  n <- length(cols)
  graphics::rect(x0, at(breaks[-(n + 1L)]), x1, at(breaks[-1L]), col = cols,
                 border = NA, xpd = NA)
  graphics::rect(x0, usr[3L], x1, usr[4L], border = "grey40", xpd = NA)
  marks <- c(-lim, -lim / 2, 0, lim / 2, lim)
  graphics::segments(x1, at(marks), x1 + 0.05 * per_inch, at(marks), xpd = NA)
  graphics::text(x1 + 0.08 * per_inch, at(marks), formatC(marks, format = "f", digits = 1L),
                 adj = c(0, 0.5), cex = 0.8, xpd = NA)
  graphics::text((x0 + x1) / 2, usr[4L], "z", pos = 3L, xpd = NA)
}
