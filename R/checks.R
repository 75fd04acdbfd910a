# Input checks shared by the front-end functions. Every check runs before any
# native call and stops with a message naming the argument and the first
# offending value, so that no unusable input reaches the native library.

# A short text for a value in a message. A number is shown with as few
# significant digits as give it back exactly (at most 17), so that
# 10 + 1e-12 does not read as 10.
show_value <- function(x) {
  if (length(x) != 1L) return(paste0("of length ", length(x)))
  if (is.character(x) && !is.na(x)) return(dQuote(x, FALSE))
  if (is.double(x) && is.finite(x)) {
    for (d in 7:17) {
      text <- sprintf("%.*g", d, x)
      if (as.double(text) == x) break
    }
    return(text)
  }
  format(x)
}

# One of `choices`, as match.arg() picks it: the whole vector `choices` (a
# default passed on unchanged) or NULL is its first element; otherwise a
# single string that equals a choice or abbreviates exactly one. Stops
# naming the argument `name`, the value, and for an abbreviation of several
# choices, those choices.
match_choice <- function(arg, choices, name) {
  if (is.null(arg) || identical(arg, choices)) return(choices[1L])
  if (!is.character(arg) || length(arg) != 1L || is.na(arg) || !nzchar(arg))
    stop(sprintf("'%s' must be one of %s, not %s", name,
                 paste(dQuote(choices, FALSE), collapse = ", "),
                 if (is.atomic(arg)) show_value(arg) else paste("of class", class(arg)[1L])),
         call. = FALSE)
  if (arg %in% choices) return(arg)
  hits <- choices[startsWith(choices, arg)]
  if (length(hits) == 1L) return(hits)
  if (length(hits) > 1L)
    stop(sprintf("'%s' = %s is ambiguous: it abbreviates %s", name, dQuote(arg, FALSE),
                 paste(paste(dQuote(hits[-length(hits)], FALSE), collapse = ", "),
                       dQuote(hits[length(hits)], FALSE), sep = " and ")),
         call. = FALSE)
  stop(sprintf("'%s' must be one of %s, not %s", name,
               paste(dQuote(choices, FALSE), collapse = ", "), dQuote(arg, FALSE)),
       call. = FALSE)
}

# One line of deparsed code.
deparse_one <- function(x) paste(deparse(x, width.cutoff = 500L), collapse = " ")

# The permutation that sorts the numbers x (no NA) increasingly, ties in
# their given order: sort.list(x, method = "shell"). A few values are put
# in order by insertion, which costs less than sort.list's choice of its
# method; more go to sort.list.
stable_order <- function(x) {
  n <- length(x)
  if (n > 16L) return(sort.list(x, method = "shell"))
  o <- seq_len(n)
  for (i in seq_len(n)[-1L]) {
    at <- o[i]
    v <- x[at]
    j <- i - 1L
    # Earlier values above v move up one place; an equal one stays before.
    while (j >= 1L && x[o[j]] > v) {
      o[j + 1L] <- o[j]
      j <- j - 1L
    }
    o[j + 1L] <- at
  }
  o
}

# Whether x is a single finite whole number (numeric, not NA).
is_whole_number <- function(x)
  is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x) && x == trunc(x)

# A single whole number >= 1 and <= `max`: the number of permutations.
check_nperm <- function(nperm, max = .Machine$integer.max - 1) {
  if (!is_whole_number(nperm) || nperm < 1)
    stop(sprintf("'nperm' must be a single whole number >= 1, not %s",
                 if (is.numeric(nperm) || is.logical(nperm)) show_value(nperm)
                 else paste("of class", class(nperm)[1L])), call. = FALSE)
  if (nperm > max)
    stop(sprintf("'nperm' = %s is too large: at most %s permutations fit 32-bit sizes",
                 format(nperm, scientific = FALSE), format(max, scientific = FALSE)),
         call. = FALSE)
  as.integer(nperm)
}

# The seed of a run: NULL (to be drawn by draw_seed once every check has
# passed), or a whole number of magnitude at most the engine's seed limit
# (2^53: every such number is exact in a double, and the engine keys the
# run by it), returned as a double.
check_seed <- function(seed) {
  if (is.null(seed)) return(NULL)
  if (!is_whole_number(seed) || abs(seed) > engine_facts$seed_limit)
    stop(sprintf("'seed' must be NULL or a single whole number between -2^53 and 2^53, not %s",
                 if (is.numeric(seed) || is.logical(seed) || is.character(seed)) show_value(seed)
                 else paste("of class", class(seed)[1L])), call. = FALSE)
  as.double(seed) + 0    # + 0 turns -0 into 0
}

# A seed drawn from R's generator, so that set.seed() fixes the run.
draw_seed <- function() as.double(sample.int(.Machine$integer.max, 1L))

# A single TRUE or FALSE.
check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop(sprintf("'%s' must be TRUE or FALSE, not %s", name, show_value(x)),
         call. = FALSE)
  x
}

# The first position of `bad` (a logical vector or matrix) as text: "[3]" or
# "[3, 2]" for a matrix.
first_position <- function(bad) {
  k <- which(bad)[1L]
  if (is.matrix(bad)) {
    i <- (k - 1L) %% nrow(bad) + 1L
    j <- (k - 1L) %/% nrow(bad) + 1L
    sprintf("[%d, %d]", i, j)
  } else sprintf("[%d]", k)
}

# Numbers that must all be finite (and, with `lower`, at least `lower`, or
# above it when `strict`).
check_reals <- function(x, name, lower = NULL, strict = FALSE) {
  if (!is.numeric(x))
    stop(sprintf("'%s' must be numeric, not %s", name, class(x)[1L]), call. = FALSE)
  bad <- !is.finite(x)
  if (any(bad)) {
    k <- which(bad)[1L]
    stop(sprintf("'%s' must be finite: %s%s is %s", name, name,
                 first_position(bad), format(x[k])), call. = FALSE)
  }
  if (!is.null(lower)) {
    bad <- if (strict) x <= lower else x < lower
    if (any(bad)) {
      k <- which(bad)[1L]
      stop(sprintf("'%s' must be %s %s: %s%s is %s", name,
                   if (strict) ">" else ">=", format(lower), name,
                   first_position(bad), format(x[k])), call. = FALSE)
    }
  }
  invisible(x)
}

# Sizes passed to the native library are 32-bit signed integers.
check_int_size <- function(n, what) {
  if (n > .Machine$integer.max)
    stop(sprintf("%s (%s) exceeds the largest 32-bit integer, %d", what,
                 format(n, scientific = FALSE), .Machine$integer.max),
         call. = FALSE)
  invisible(n)
}

# Integer codes 1..k for the values of a variable, with its levels: factor
# levels that no value uses are dropped; other values are sorted and named
# by as.character(), strings in the order of their bytes (string_codes),
# whatever the session's collation, so that the codes, and the permutations
# that act on them, are the same everywhere (factor() would order "b" and
# "B" by the locale); and values
# whose names agree are one level. For doubles that merges values that differ
# beyond the 15 significant digits as.character() shows (0.1 + 0.2 and 0.3
# are both "0.3"), so that no two levels share a name. Integers, logicals
# and strings name their values one to one and are matched directly. NA (and
# NaN) stays NA.
as_codes <- function(x, name) {
  if (is.factor(x)) {
    codes <- as.integer(x)
    levels <- levels(x)
    used <- tabulate(codes, length(levels)) > 0L
    if (!all(used)) {
      codes <- cumsum(used)[codes]
      levels <- levels[used]
    }
  } else if (is.atomic(x) && is.null(dim(x)) && !is.complex(x) && !is.raw(x)) {
    if (is.object(x)) {              # dates, times ...: their own methods decide
      f <- factor(x, exclude = c(NA, NaN))
      return(list(codes = as.integer(f), levels = levels(f)))
    }
    if (is.character(x)) return(string_codes(x))
    u <- sort(unique(x[!is.na(x)]), method = "radix")
    codes <- match(x, u)
    levels <- as.character(u)
    if (is.double(x)) {
      named <- unique(levels)
      codes <- match(levels, named)[codes]
      levels <- named
    }
  } else {
    stop(sprintf("variable '%s' must be a factor, a character or an integer vector, not %s",
                 name, if (is.null(dim(x))) class(x)[1L] else "a matrix"),
         call. = FALSE)
  }
  list(codes = codes, levels = levels)
}

# Codes and levels of strings, ordered by their bytes as the C locale
# orders them. A string's bytes are those of its declared encoding
# translated to UTF-8 (latin1 and UTF-8), or, when no encoding is declared,
# the bytes as they stand: what text read without `encoding =` holds is
# not known to be in any encoding (and R's sort refuses it), so it is
# taken as bytes, never guessed from the session's locale. The same bytes
# are therefore one level, and in the same place, in every locale and
# whether declared or not. A level is named by its first string (declared
# ones in UTF-8). Text of ASCII characters only, bytes and characters
# agreeing, is sorted as it is.
#
# The keys are formed for the distinct strings only where unique() can be
# trusted to merge no two strings of different keys: it takes strings of
# different encodings as equal when their UTF-8 forms are, reading an
# undeclared one in the session's encoding, which gives its own bytes in a
# UTF-8 locale and no character at all in an ASCII (C) one, but other
# bytes in a single-byte locale (Latin-1 and the like). There every
# string is keyed (`by_string`).
string_codes <- function(x, by_string = !distinct_keys_safe()) {
  u <- unique(x[!is.na(x)])
  if (!any(grepl("[^\001-\177]", u, useBytes = TRUE))) {
    u <- sort(u, method = "radix")
    return(list(codes = match(x, u), levels = u))
  }
  if (by_string) {
    key <- byte_keys(x)
    k <- sort(unique(key$key[!is.na(key$key)]), method = "radix")
    return(list(codes = match(key$key, k), levels = key$label[match(k, key$key)]))
  }
  key <- byte_keys(u)
  k <- sort(unique(key$key), method = "radix")
  rank <- match(key$key, k)
  list(codes = rank[match(x, u)], levels = key$label[match(k, key$key)])
}

# Each string's key, its bytes marked as bytes (declared encodings in
# UTF-8), and its label, the string itself (declared ones in UTF-8).
byte_keys <- function(x) {
  enc <- Encoding(x)
  declared <- enc == "latin1" | enc == "UTF-8"
  label <- x
  label[declared] <- enc2utf8(x[declared])
  key <- label
  Encoding(key) <- "bytes"
  list(key = key, label = label)
}

# Whether the session's encoding is UTF-8 or ASCII, where unique() merges
# only strings of the same bytes in UTF-8 (see string_codes).
distinct_keys_safe <- function() {
  info <- l10n_info()
  isTRUE(info[["UTF-8"]]) ||
    (!isTRUE(info[["MBCS"]]) && !isTRUE(info[["Latin-1"]]) &&
     isTRUE(info[["codeset"]] %in% c("ANSI_X3.4-1968", "US-ASCII", "ASCII")))
}

# Codes of the inner level nested in the outer one: a pair (outer, inner)
# names one item, so an inner label that recurs under different outer codes
# names different items (as interaction(outer, inner, drop = TRUE) does).
# Items are numbered in the order of their outer code, then inner code.
nest_codes <- function(outer, inner) {
  m <- max(inner)
  if (as.double(max(outer)) * m <= 1e7) {      # few enough pairs to count them
    key <- (outer - 1L) * m + inner
    return(cumsum(tabulate(key, max(outer) * m) > 0L)[key])
  }
  key <- (outer - 1) * m + inner               # exact in doubles below 2^53
  match(key, sort(unique(key)))
}

# Guards the result of a native call: the library marks with NaN the outputs
# of a call whose input it cannot use (which the checks above are meant to
# make impossible) or whose working storage it cannot obtain.
check_native <- function(res, routine) {
  if (anyNA(res))
    stop(sprintf(paste("the native routine '%s' could not complete: its working",
                       "storage could not be obtained, or it rejected its input"),
                 routine), call. = FALSE)
  res
}

# Warns when the design permutes nothing, as the null model's record says
# (its field `idle`: the reason in words, or NULL).
check_permutable <- function(null, codes, labels) {
  idle <- null_models[[null]]$idle
  why <- if (!is.null(idle)) idle(codes, labels)
  if (!is.null(why)) warning(why, call. = FALSE)
  invisible(is.null(why))
}
