# Where the difference lies: the shares of the categories at the level the
# null model permutes (groups under between and across, units within their
# groups under within, subgroups within their groups under acrosswithin),
# observed and over the run's permutations, from the engine
# (engine/effects.h).
#
# Across and acrosswithin: for level l and category j, s the observed share
# and x_k its value under permutation k = 1..B, the engine sums, in the
# pass that counts the permutations, d_k = x_k - s and d_k^2, each term
# rounded to a multiple of 2^-62 and added exactly (in 128-bit integers,
# handed over as four 32-bit limbs), so the sums of the chunks add up to
# the same whole-run sums under any plan. Then
#     mean = s + S1 / B,  sd = sqrt(S2 / B - (S1 / B)^2),
#     z = (s - mean) / sd,
# the moments over the B permutations (divisor B; under complete
# enumeration the exact moments of the null model), z NA where sd = 0.

# Under between and within the level's records are fixed in number and
# the permutations deal the categories of a fixed pool among them (all
# records; the records of the level's group), so the level's count of
# category j is hypergeometric: with n the level's records, M the pool's
# records and p the share of j in the pool,
#     mean = p,  sd = sqrt(p (1 - p) (M - n) / (n (M - 1)))  (0 when M = 1),
# the exact moments of the null model, which every run (Monte Carlo,
# enumeration, either method) estimates: those are given. Under across and
# acrosswithin a level's records vary with the units dealt to it, the share
# is a ratio of sums, and the moments are those of the run's permutations.
#
# The engine decides which (its plan's effects: "exact", "pass" or
# "none"), forms the exact moments from the design's cells whatever its
# form, and refuses effects = TRUE beyond its cap of levels x categories.

# The chunks' effects combined: the limbs added (exact in doubles for
# fewer than 2^21 chunks), carried into normal form, and read as the sums
# S1 and S2; list(share, mean, sd, z), each a levels x categories matrix.
combine_effects <- function(parts, nperm) {
  share <- parts[[1L]]$share
  L <- matrix(Reduce(`+`, lapply(parts, `[[`, "limbs")), 4L)
  for (i in 1:3) {
    carry <- floor(L[i, ] / 2^32)
    L[i, ] <- L[i, ] - carry * 2^32
    L[i + 1L, ] <- L[i + 1L, ] + carry
  }
  value <- (((L[4L, ] * 2^32 + L[3L, ]) * 2^32 + L[2L, ]) * 2^32 + L[1L, ]) * 2^-62
  S1 <- value[c(TRUE, FALSE)] / nperm
  S2 <- value[c(FALSE, TRUE)] / nperm
  mean <- share + S1
  sd <- sqrt(pmax(S2 - S1 * S1, 0))
  z <- (share - mean) / sd
  z[!is.finite(z)] <- NA_real_
  dims <- dim(share)
  list(share = share, mean = matrix(mean, dims[1L]), sd = matrix(sd, dims[1L]),
       z = matrix(z, dims[1L]))
}

# The effects as a data frame, one row per level and category, levels
# named as codes$names has them (their codes otherwise): level, group
# (the group of the level), category, observed, mean, sd, z.
effects_frame <- function(e, codes, null) {
  if (is.null(e)) return(NULL)
  nlev <- nrow(e$share)
  names <- codes$names
  what <- c(group = "grp", unit = "unit", subgroup = "sub")[[null_models[[null]]$level]]
  level <- if (!is.null(names[[what]])) names[[what]] else as.character(seq_len(nlev))
  group <- if (what == "grp") level
           else if (!is.null(names[[paste0(what, "_group")]])) names[[paste0(what, "_group")]]
           else rep(NA_character_, nlev)
  k <- length(codes$levels)
  # The frame data.frame() would build, formed directly.
  structure(list(level = rep(level, k), group = rep(group, k),
                 category = rep(codes$levels, each = nlev),
                 observed = as.vector(e$share), mean = as.vector(e$mean),
                 sd = as.vector(e$sd), z = as.vector(e$z)),
            class = "data.frame", row.names = c(NA_integer_, -as.integer(nlev * k)))
}

# The names of the levels of the design (plan_codes, comptest.R) for the
# effects: the groups' names, and for the nested levels "group/label"
# (units of subgroups: "group/subgroup/label"), with the group each belongs
# to: list(grp, sub, sub_group, unit, unit_group). The labels are those of
# the records' variables by the codes the engine kept, or those a count
# design gives its units and subgroups, so both forms of one design name
# their levels alike.
level_names <- function(codes) {
  grp <- codes$grp_levels
  records <- identical(codes$form, "records")
  out <- list(grp = grp)
  if (!is.null(codes$sub_grp)) {
    label <- if (records) as.character(codes$labels$sub[codes$sub_label])
             else codes$labels$sub_labels
    out$sub <- paste(grp[codes$sub_grp], label, sep = "/")
    out$sub_group <- grp[codes$sub_grp]
  }
  if (!is.na(codes$nunit)) {
    label <- if (records) as.character(codes$labels$unit[codes$unit_label])
             else codes$labels$unit_labels
    outer <- if (!is.null(codes$unit_sub)) out$sub[codes$unit_sub] else grp[codes$unit_grp]
    out$unit <- paste(outer, label, sep = "/")
    out$unit_group <- grp[codes$unit_grp]
  }
  out
}

# The levels with the largest |z| of category j, at most n: "forest +4.2".
largest_effects <- function(d, category, n = 3L) {
  e <- d[d$category == category & !is.na(d$z), , drop = FALSE]
  e <- e[order(-abs(e$z)), , drop = FALSE][seq_len(min(n, nrow(e))), , drop = FALSE]
  paste(sprintf("%s %+.1f", e$level, e$z), collapse = ", ")
}

# The summary section: for each category with an adjusted p-value at most
# 0.05, its levels of largest |z|.
effects_section <- function(x, n = 3L) {
  if (is.null(x$effects)) return(NULL)
  hit <- names(x$V)[!is.na(x$p.adjusted) & x$p.adjusted <= 0.05]
  if (!length(hit)) return(character(0))
  vapply(hit, function(j) sprintf("%s: %s", j, largest_effects(x$effects, j, n)), "")
}

# A heat map of z, levels by categories: red above the null mean, blue
# below, the value written in each cell (white on the dark cells, black on
# the light ones) and the labels at sizes that fit the cells
# (heat_map_fit), with a key of the colours' z in the right margin. The
# colours span -lim..lim symmetrically, lim the largest |z| and at least 3,
# so that white is z = 0 and equal colours are equal |z| on either side.
plot_effects <- function(x, ...) {
  d <- x$effects
  if (is.null(d))
    stop(paste("this result has no effects: comptest() forms them unless effects = FALSE,",
                 "and by default not for more than 10^6 levels x categories"),
         call. = FALSE)
  levels <- unique(d$level)
  cats <- unique(d$category)
  # The first level at the top.
  z <- matrix(d$z, length(levels), length(cats))[rev(seq_along(levels)), , drop = FALSE]
  levels <- rev(levels)
  lim <- max(3, abs(z), na.rm = TRUE)
  cols <- grDevices::hcl.colors(21L, "Blue-Red 3")
  breaks <- seq(-lim, lim, length.out = length(cols) + 1L)
  fit <- heat_map_fit(levels, cats)
  op <- graphics::par(mar = fit$mar)
  on.exit(graphics::par(op))
  dots <- list(...)
  args <- with_defaults(dots, list(main = sprintf("z of the shares by %s",
                                                  if (x$null %in% c("between", "across")) "group"
                                                  else if (x$null == "within") "unit"
                                                  else "subgroup"),
                                   xlab = "", ylab = ""))
  graphics::image(seq_along(cats), seq_along(levels), t(z), col = cols,
                  breaks = breaks, axes = FALSE, main = args$main,
                  xlab = args$xlab, ylab = args$ylab)
  graphics::axis(1L, seq_along(cats), cats, las = 2L, tick = FALSE, cex.axis = fit$cex_x)
  graphics::axis(2L, seq_along(levels), levels, las = 1L, tick = FALSE, cex.axis = fit$cex_y)
  # Each cell's text in the colour that reads on its fill: white where the
  # fill's luminance (Rec. 601 weights) is below half.
  fill <- cols[findInterval(z, breaks, all.inside = TRUE)]
  rgb <- grDevices::col2rgb(fill)
  dark <- (0.299 * rgb[1L, ] + 0.587 * rgb[2L, ] + 0.114 * rgb[3L, ]) < 128
  graphics::text(rep(seq_along(cats), each = length(levels)),
                 rep(seq_along(levels), length(cats)),
                 ifelse(is.na(z), "", sprintf("%.1f", z)), cex = fit$cex_cell,
                 col = ifelse(dark, "white", "black"))
  graphics::box()
  effects_key(cols, breaks)
  invisible(x)
}
