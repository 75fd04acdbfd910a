\name{comptest}
\alias{comptest}
\alias{print.comptest}
\alias{summary.comptest}
\alias{print.summary.comptest}
\alias{as.data.frame.comptest}
\alias{plot.comptest}
\title{Permutation Test of Differences in Category Composition}
\description{
  Tests whether the category composition of records differs between groups
  (or between units or subgroups within groups), by the profile variance of
  every category and three summary statistics, under one of four null
  models.
}
\usage{
comptest(formula, data,
         null = c("between", "across", "within", "acrosswithin"),
         nperm = 999, keep = FALSE, subset, na.action, seed = NULL,
         progress = TRUE, adjust = c("holm", "minP", "none"),
         method = c("auto", "records", "tables"), counts,
         exact = "auto", effects = NULL, permutations = NULL)

\method{print}{comptest}(x, digits = max(3L, getOption("digits") - 3L),
      signif.stars = getOption("show.signif.stars"), \dots)
\method{summary}{comptest}(object, \dots)
\method{as.data.frame}{comptest}(x, row.names = NULL, optional = FALSE,
      what = c("results", "effects"), \dots)
\method{plot}{comptest}(x, which = NULL, breaks = "Sturges",
      what = c("permutations", "effects"), \dots)
}
\arguments{
  \item{formula}{a formula \code{category ~ group} (null model
    \code{"between"}), \code{category ~ group / unit} (\code{"across"} or
    \code{"within"}) or \code{category ~ group / subgroup / unit}
    (\code{"acrosswithin"}). \code{/} means nesting, as in R's model
    formulas: a unit label that recurs in different groups (or subgroups)
    names different units, as \code{interaction(group, unit, drop = TRUE)}
    would. Parentheses that only group the nesting, as in
    \code{(group / unit)} or \code{group / (subgroup / unit)}, are accepted:
    in R's formula algebra \code{/} nests its right operand in every
    variable of its left one, so every arrangement of \code{/} over the same
    terms in the same order expands to the same terms \code{group},
    \code{group:subgroup}, \code{group:subgroup:unit}. Parentheses that
    change the terms (\code{group / (subgroup + unit)}) are refused. The
    terms may be factors, character vectors or integer vectors (or
    expressions giving them); they are coded as \code{\link{factor}} and
    \code{\link{table}} code them, so levels without records are dropped,
    and doubles that \code{as.character} names alike (\code{0.1 + 0.2} and
    \code{0.3}) are one level, except that character labels are ordered as
    the C locale sorts them whatever the session's locale (see
    \sQuote{Random numbers and parallel runs}). As in \code{\link{lm}}, a term may take a
    column from an object, \code{d$taxon ~ d$habitat}.

    For a design given as counts, the response may instead be a units by
    categories table of whole counts, \code{M ~ group} (null models
    \code{"between"}, \code{"across"} and \code{"within"}) or
    \code{M ~ group / subgroup} (\code{"acrosswithin"}): each row of
    \code{M} is a unit, so the formula names the levels above it; see
    \sQuote{Designs given as counts}.

    As in \code{\link{lm}}, the formula may be given as a character
    string, \code{"celltype ~ condition / sample"}, read by
    \code{\link{as.formula}}; its variables not in \code{data} are then
    looked up where \code{comptest} is called.}
  \item{data}{a data frame (or list) holding the variables of
    \code{formula}; by default they are taken from the formula's
    environment. With a matrix response, one row per unit (row \eqn{i}
    describes row \eqn{i} of the matrix), as for \pkg{vegan}; where either
    names its rows, the names must agree (see \sQuote{Designs given as
    counts}).

    \code{data} may also be one of Bioconductor's containers (see
    \sQuote{Bioconductor containers}): a \code{DataFrame}
    (\pkg{S4Vectors}), read as the data frame it converts to; a
    \code{SingleCellExperiment}, whose cells are the records and whose
    \code{colData} holds their variables; or a
    \code{SummarizedExperiment} of features by samples whose assay the
    response names.}
  \item{null}{the null model, see \sQuote{Details}; matched as
    \code{\link{match.arg}} matches, so a unique abbreviation will do
    (\code{"w"} for \code{"within"}; \code{"a"} is ambiguous). It must
    agree with the depth of \code{formula}; when it is not given (or given
    as the whole default vector) it is \code{"between"} for
    \code{category ~ group} and \code{"acrosswithin"} for three levels,
    while two levels need it chosen. A design given as counts has no
    default: it must be chosen. A \code{"within"} design in which no
    group has two units has nothing to permute, and a warning says so.}
  \item{nperm}{the number of permutations, a whole number \eqn{\ge 1}.}
  \item{keep}{if \code{TRUE}, also keep the permuted per-category profile
    variances (see \sQuote{Value}), as \code{plot} needs: the very
    permutations that the counts are taken over.}
  \item{subset}{an optional expression selecting the records to use,
    evaluated in \code{data}, then in the formula's environment, as
    \code{\link{model.frame}} evaluates it; with a matrix response, the
    units (the rows of \code{data} and of the matrix together). It is
    taken as written where the call was made, so it may be passed on
    through the \code{\dots} of a function that calls \code{comptest}.}
  \item{na.action}{a function handling records with missing values; by
    default \code{\link{na.omit}} drops them (\code{\link{na.fail}} stops
    instead). With a matrix response it acts on the units; a missing
    count is an error, never dropped.}
  \item{seed}{\code{NULL} (the default) to draw the seed of the run from
    R's generator, so that \code{\link{set.seed}} makes the run
    reproducible; or a whole number between \eqn{-2^{53}}{-2^53} and
    \eqn{2^{53}}{2^53}, used as given. See \sQuote{Random numbers and
    parallel runs}.}
  \item{progress}{if \code{TRUE}, report progress per chunk of permutations
    through \pkg{progressr}; \code{FALSE} reports nothing. Outside an
    interactive session progressr shows nothing unless enabled, see
    \sQuote{Random numbers and parallel runs}.}
  \item{adjust}{the adjustment of the per-category p-values for the number
    of categories tested: \code{"holm"} (Holm's step-down method),
    \code{"minP"} (the step-down min-P method over the same permutations)
    or \code{"none"}; see \sQuote{Adjusted p-values}. Like \code{null} and
    \code{method}, matched as \code{\link{match.arg}} matches.}
  \item{method}{how the permutations are made: \code{"records"} shuffles
    the records in the native library; \code{"tables"} draws the permuted
    count tables directly (\code{"between"} and \code{"within"} only);
    \code{"auto"} (the default) takes the one the cost rule of
    \sQuote{Methods} says is cheaper, by the design whatever its form:
    for a design given as counts it weighs the records method too, which
    deals the records the counts stand for. See \sQuote{Methods}.}
  \item{counts}{for long counts, a column of \code{data} (or an
    expression evaluated there, as \code{subset} is) of whole counts, one
    row per cell of \code{formula}'s terms, as in
    \code{xtabs(n ~ ...)}; rows of the same cell add up, and the total
    must be below \eqn{2^{53}}{2^53}. Not with a matrix response, whose
    cells are the counts.}
  \item{exact}{whether to enumerate every arrangement of the null model
    in place of \code{nperm} random ones: \code{"auto"} (the default)
    enumerates when there are at most \code{max(nperm, 10000)} of them,
    \code{TRUE} enumerates up to \code{getOption("compperm.exact.max",
    1e6)} arrangements and stops beyond, \code{FALSE} never does; a
    design given as counts as its records. See
    \sQuote{Small designs: complete enumeration}.}
  \item{effects}{whether to form the effects (see \sQuote{Where the
    difference lies}): \code{TRUE}, \code{FALSE}, or \code{NULL} (the
    default), which forms them under every null model, by a fixed rule of
    the design: wherever the levels by categories number at most
    \eqn{10^6}. Under \code{"between"} and \code{"within"} they are the
    exact moments, which cost nothing beside the test; under
    \code{"across"} and \code{"acrosswithin"} they are gathered in the
    same pass that counts the permutations, from the tables it deals
    anyway, random or enumerated, at a small part of the test's cost
    (about a tenth for 10 groups by 20 categories), and \code{effects =
    FALSE} skips them. Designs given as counts have them as their records
    do. \code{effects = TRUE} on a design of more than \eqn{10^6} levels
    by categories stops, saying so (the default then forms none).}
  \item{permutations}{as \pkg{vegan} takes it (instead of \code{nperm}):
    a number of permutations, or a \code{permute::how()} design of free
    permutation of the units (a matrix response's rows, the units of
    \code{category ~ group / unit}, or the records of
    \code{category ~ group}), read as \code{null = "across"} (records:
    \code{"between"}) with the design's \code{nperm}. Other designs
    (series, grids, plots, strata or blocks) are refused with what to write
    instead: blocks are written as the formula's outer term,
    \code{M ~ block / group} with \code{null = "acrosswithin"}, which deals
    the units among the groups of each block. Not given with \code{nperm},
    nor a design with \code{null}. See \sQuote{Relation to vegan's cca,
    anova.cca and adonis2}.}
  \item{what}{for \code{as.data.frame}, the results of the tests
    (\code{"results"}) or the effects (\code{"effects"}, see
    \sQuote{Where the difference lies}); for \code{plot}, the permutation
    distributions (\code{"permutations"}) or a heat map of the effects'
    \eqn{z} (\code{"effects"}).}
  \item{x, object}{an object of class \code{"comptest"}.}
  \item{digits}{the number of significant digits to print.}
  \item{signif.stars}{whether to mark p-values with significance stars.}
  \item{row.names, optional}{as in \code{\link{as.data.frame}};
    \code{optional} is ignored.}
  \item{which}{the categories whose permutation distributions to draw, by
    name or number, as small multiples in the order given. By default all
    of them up to 16; of more, the 16 with the smallest p-values, in
    increasing order of p-value, and a message names those left out. Give
    \code{which = seq_along(x$V)} to draw every category (on a device large
    enough: \code{plot} stops, saying so, when the panels do not fit).}
  \item{breaks}{passed to \code{\link{hist}}.}
  \item{\dots}{further arguments: graphical parameters for \code{plot}
    (\code{main}, \code{xlab}, \code{xlim}, \code{col}, \code{border}, ...),
    which take the place of its own; ignored otherwise.}
}
\details{
  The records are tallied into a count table, rows the groups (for
  \code{"between"} and \code{"across"}), or, within each group, its units
  (\code{"within"}) or subgroups (\code{"acrosswithin"}). For category
  \eqn{j} the profile variance is
  \deqn{V_j = \sum_i r_i (p_{ij} / r_i - c_j)^2,}{V_j = sum_i r_i (p_ij / r_i - c_j)^2,}
  with \eqn{p_{ij}}{p_ij} the cell divided by the number of records,
  \eqn{r_i} the row's share of the records and \eqn{c_j} the category's. For
  \code{"within"} and \code{"acrosswithin"} the variance is computed in each
  group and the groups' values are added with weights \eqn{n_g / n} (their
  shares of the records). The summary statistics, over the categories with
  records, are
  \deqn{T_1 = \sum_j V_j / f_j, \quad T_2 = \sum_j \frac{\ln(1/f_j) V_j}{1 - f_j}, \quad T_3 = \sum_j V_j,}{T1 = sum V_j / f_j,  T2 = sum ln(1/f_j) V_j / (1 - f_j),  T3 = sum V_j,}
  where \eqn{f_j} is the category's share of the records for
  \code{"between"} and \code{"across"}, and its number of records for
  \code{"within"} and \code{"acrosswithin"}. T2 is undefined when some
  \eqn{f_j} is exactly 1 (for instance a category with a single record under
  \code{"within"}); it is then \code{NaN} with a p-value of \code{NA}.

  The null models are described in \code{\link{compperm-package}}:
  \code{"between"} shuffles the category labels among all records,
  \code{"across"} deals whole units out among the groups, \code{"within"}
  shuffles the labels among the records of each group, and
  \code{"acrosswithin"} deals whole units out among the subgroups of each
  group.

  The p-value of each statistic is (count + 1) / (nperm + 1) (under
  complete enumeration count / arrangements, see \sQuote{Small designs:
  complete enumeration}), the count
  being the number of permutations whose value reached the observed one:
  a permuted value \eqn{x} reaches the observed \eqn{o} when
  \eqn{x \ge o - 10^{-9} |o|}{x >= o - 1e-9 |o|}, so that a permutation
  that gives the observed value in exact arithmetic counts although its sums,
  taken in another order, fall a few units in the last place below it. A
  statistic that is \code{NaN} never reaches.

  Before any native call the working storage that the chosen null model
  will ask for is computed from the design (the across test, for one,
  pads its unit table to a multiple of 4 categories, and the pooled
  \code{"within"} and \code{"acrosswithin"} counts keep every
  permutation's values of a chunk until all groups are in). A design whose storage
  needs a block beyond \eqn{2^{31} - 1}{2^31 - 1} cells, or more memory
  than the machine has available (where the system reports it, as Linux
  does in \file{/proc/meminfo}), stops with the size and the design.
}
\section{Designs given as counts}{
  What is often held is not one row per record but a table of counts: a
  sites by species community matrix, a samples by taxa table of reads, cell
  types counted per sample. Such a design is given in one of two forms,
  and held by its units' non-zero cells (only the records method, where
  it runs, expands them, in the engine):
  \itemize{
    \item a matrix response \code{M ~ group} or \code{M ~ group / subgroup}
      with \code{data} one row per unit: \code{M} a base matrix, a data
      frame of counts, or a \pkg{Matrix} of numbers: a sparse one in any
      form (by column, by row or as triplets, general, symmetric or
      triangular, as \code{Matrix(x, sparse = TRUE)} gives them:
      \code{dgCMatrix}, \code{dtCMatrix}, \code{dsCMatrix},
      \code{dgRMatrix}, \code{dgTMatrix}, \dots) read from its slots
      without being made dense or sorted in R (the engine sorts its
      entries, adding up those of one cell: a cell's count is the sum of
      its entries), or a dense one. Category names
      are its column names, unit labels its row names (or the row numbers
      where it has none);
    \item long counts, \code{category ~ group / unit} with
      \code{counts = n}, one row per cell.
  }
  The counts must be whole numbers \eqn{\ge 0}{>= 0}: a missing,
  infinite, negative or fractional count stops with its position (the
  first of the first of those kinds, in the order of the matrix's columns,
  then rows, or of the rows of long counts), as does
  a unit without records, a matrix whose rows do not match \code{data} in
  number, or \code{counts} given with a matrix response. Nothing but the
  order says which row of \code{data} describes which row of \code{M}, so
  where either names its rows (\code{M} by any row names, \code{data} by
  character row names or by the integer names that a data frame keeps once
  its rows are reordered or subset), the names must be the same in the same
  order, a data frame's automatic names counting as \code{"1"} to
  \code{"n"}: otherwise the test stops, showing the first rows that
  differ, rather than give units the wrong groups. When the order is
  right, \code{rownames(data) <- rownames(M)} says so; \code{data[rownames(M), ]}
  puts \code{data} in the order of \code{M}. Rows pair by position only
  when neither side names them. Categories without records
  are dropped. Totals are held in doubles, so a design may have more than
  \eqn{2^{31}}{2^31} records.

  A count design has no default null model: reads or trees are counted in
  units, and shuffling them one by one among all records ignores the units
  they were counted in; the null model must be chosen.

  The units are numbered as those of records are, by group (and
  subgroup), then by label (factor levels as given, other labels in the C
  locale's order), so the same data as counts and as records, expanded in
  any order, give the same observed values to the last bit and, under one
  seed, the same counts and p-values under every null model and method:
  the records method of \code{"between"} and \code{"within"} deals the
  records in one order of the design's (by group, unit, then category),
  whatever order they come in, and on counts it deals the records the
  counts stand for. A design is answered as a design, whatever its form:
  \code{"auto"} chooses the method by the same rule (\sQuote{Methods}),
  complete enumeration (\code{exact}) and its warning, and the effects,
  serve counts as they serve records. The records method shuffles single
  records, so it takes counts of at most \eqn{2^{31} - 3}{2^31 - 3}
  records whose working storage fits (beyond, \code{method = "records"}
  stops and suggests \code{"tables"}, and \code{"auto"} takes the
  tables). \code{print} and \code{summary} give the design as units by
  categories with its total of records.
}
\section{Bioconductor containers}{
  Single-cell and microbiome data are often held in Bioconductor's
  containers, which \code{data} takes as they are (their packages are
  only suggested, and needed only to read them):
  \itemize{
    \item a \code{SingleCellExperiment} (or any
      \code{SummarizedExperiment} whose response is not one of its
      assays): one record per column (per cell), its variables the
      columns of \code{colData}, as in
      \code{comptest(celltype ~ condition / sample, data = sce, null = "across")}.
      The cells are not expanded into anything: the engine tallies them
      into the samples' cells of cell types, as it does any records, so
      the test is that of the samples by cell types counts, draw for draw
      under one seed.
    \item a \code{SummarizedExperiment} of features (taxa, cell types) by
      samples, when the response is the name of one of its assays, as in
      \code{comptest(counts ~ condition, data = se, null = "across")}: the
      assay turned samples by features is the matrix response (a sparse
      \pkg{Matrix} assay stays sparse), the samples are the units and
      \code{colData} describes them, one row per sample; a column of
      \code{colData} of the assay's name is not the response. This is
      \code{comptest(t(assay(se, "counts")) ~ condition, data = colData(se))}
      in one step (\sQuote{Designs given as counts}).
    \item a \code{DataFrame}, such as \code{colData(sce)}: read as
      \code{as.data.frame(data, optional = TRUE)}, its columns' names and
      its row names kept.
  }
}
\section{Relation to vegan's cca, anova.cca and adonis2}{
  On a units by categories table under \code{"between"} or
  \code{"across"}, T1 is the constrained inertia (the constrained
  chi-square) of the canonical correspondence analysis of the table on
  the grouping, \code{cca(M ~ group)} of \pkg{vegan}: for BCI and its
  habitats both are 0.31139, equal but for the rounding of their sums (a
  few units in \eqn{10^{-16}}{1e-16}). The same value is tested under other
  permutations, so the p-values are other p-values:
  \itemize{
    \item \code{anova.cca} permutes the rows of the residuals of a
      reduced model, standardized with the sites' weights kept in place,
      so a permuted row does not take its site's total with it;
      \code{"across"} deals out whole units, each with its own counts
      and total, among the groups, as the design drew them. On BCI with
      the habitat's environmental heterogeneity split at its median, with
      9999 permutations, \code{"across"} gives a T1 p-value of 0.25 and
      \code{anova.cca} 0.19, many times their Monte Carlo error apart.
    \item \code{adonis2} tests a pseudo-F of a dissimilarity
      (Bray-Curtis by default) under free permutation of the rows:
      another statistic, hence another p-value (about 0.14 on the same data).
    \item \code{"between"} shuffles single records (trees) among all
      records, and has no counterpart in either: with the same T1 it gives
      0.0005 there, as trees counted in the same plot are treated as
      independent.
  }
  Which to use: \code{"across"} (or \code{"acrosswithin"}, which compares
  subgroups by dealing their units within each group, as
  \code{how(blocks = group)} restricts vegan's permutations) when the units (plots, samples, subjects) are what was drawn independently
  and the question is whether the groups' composition differs, with
  every category's own test and the effects beside the whole-table one;
  \code{"between"} and \code{"within"} (which shuffle single records)
  only when the records themselves are independent; \code{anova.cca} when the constraints are
  continuous or the model has covariates (\code{Condition()}), which no
  null model here takes; \code{adonis2} when a particular dissimilarity
  is the point of the analysis.
}
\section{Small designs: complete enumeration}{
  The null models deal items out among labelled places: \code{"between"}
  the records' categories among the records (which keep their groups),
  \code{"across"} the units among the groups, \code{"within"} the
  records' categories among the records of each group (which keep their
  units), \code{"acrosswithin"} the units of each group among its
  subgroups. Two permutations that send the same items to the same labels
  give the same tables, so a design has
  \deqn{A = N! / (n_1! \cdots n_L!)}{A = N! / (n_1! ... n_L!)}
  distinct arrangements for \eqn{N} items among labels held by
  \eqn{n_1, \ldots, n_L}{n_1, ..., n_L} places (\code{"across"}:
  \eqn{N} units, \eqn{n_g} the units of group \eqn{g}; \code{"between"}:
  the records and the groups' sizes), and the product of that over the
  groups under \code{"within"} and \code{"acrosswithin"}. Two groups of
  four units have 70 arrangements, three groups of three units 1 680; the
  records of \code{"between"} and \code{"within"} have that few only in
  tiny data.

  When a design has so few, sampling \code{nperm} of them with
  replacement estimates noisily a p-value that can be computed exactly.
  Under \code{exact = "auto"} the engine enumerates every arrangement once
  (permutation \eqn{k} is the \eqn{k}-th arrangement in a fixed order,
  the groups' arrangements combined in a mixed radix, run in chunks as
  any other run) whenever there are at most \code{max(nperm, 10000)}.
  The exact p-value is then the share of the \eqn{A} arrangements that
  reach the observed value, the data's own arrangement among them:
  count / \eqn{A}. Holm's adjustment takes these p-values, and min-P is
  formed over the \eqn{A} arrangements (each counted once), so it is exact
  too. \code{print} says \dQuote{exact: all 70 arrangements of the units},
  and the result's \code{exact} records it. Enumeration runs by method
  \code{"records"}, on records and on counts alike (the records the
  counts stand for, at most \eqn{2^{31} - 3}{2^31 - 3}); with
  \code{method = "tables"} the run is Monte Carlo (\code{exact = TRUE}
  stops).
}

\section{Monte Carlo error}{
  Write \eqn{p^*} for the exact p-value, the share of all arrangements
  that reach the observed value. A Monte Carlo run draws \code{nperm}
  arrangements independently and uniformly, so its count \eqn{c} is
  binomial with \code{nperm} trials and probability \eqn{p^*}; the
  reported p-value \eqn{(c + 1) / (nperm + 1)} estimates \eqn{p^*}
  (never 0, and above it by at most \eqn{1 / (nperm + 1)} on average).
  \code{summary} and \code{as.data.frame} (columns \code{conf.low},
  \code{conf.high}) give for each p-value the 99\% Clopper--Pearson
  interval for \eqn{p^*} from \eqn{c} over \code{nperm}:
  \code{qbeta(0.005, c, nperm - c + 1)} (0 when \eqn{c = 0}) to
  \code{qbeta(0.995, c + 1, nperm - c)} (1 when \eqn{c =} \code{nperm}),
  which covers \eqn{p^*} in at least 99\% of runs. Under enumeration both
  ends are the exact p-value. \code{print} gives the half-width of that
  interval at a p-value of 0.05 (about 0.018 at 999 permutations, 0.0057 at
  9 999) and names the categories whose intervals hold 0.05, whose side of
  0.05 a longer run could change (the first ten of them, and how many
  more).

  No Monte Carlo p-value is below \eqn{1 / (nperm + 1)}. The design
  bounds \eqn{p^*} too: exchanging the whole contents of two groups with
  the same number of records (\code{"between"}) or units
  (\code{"across"}), of two units of one group with the same number of
  records (\code{"within"}), or of two subgroups of one group with the
  same number of units (\code{"acrosswithin"}) gives another arrangement
  with the same table up to the order of its rows, hence the same
  statistics. So the \eqn{A} arrangements come in sets of \eqn{K} (the
  product of the factorials of the numbers of such groups, units or
  subgroups of each size) that give the same values, and no p-value is
  below \eqn{K / A}, whatever \code{nperm}: two groups of three units have
  20 arrangements in pairs, so no p-value below 0.1. (Units of identical
  contents can raise the bound further.) The result's
  \code{exact$floor} is \eqn{K / A}. With \eqn{m} categories no
  Holm-adjusted p-value can be below \eqn{m} times the larger bound, and
  no min-P adjusted one (nor one of \code{T1}, \code{T2}, \code{T3},
  which are not adjusted) below the larger bound itself: when that
  exceeds 0.05, \code{comptest} warns before the run with the bound, and
  names the \code{nperm} that would allow it (\eqn{20 m - 1} for Holm)
  or says that none would. When \eqn{K = A} (say every group has one
  unit under \code{"across"}) the design has nothing to permute, every
  p-value is 1, and the warning says so.
}

\section{Where the difference lies}{
  A small p-value says that a category's share differs between groups, not
  where or which way. At the level the null model permutes (the groups
  under \code{"between"} and \code{"across"}; the units within their
  groups under \code{"within"}; the subgroups within their groups under
  \code{"acrosswithin"}, where a group's composition is fixed) the result's
  \code{effects} gives, for every level and category, the observed share
  \eqn{s} (records of the category over records of the level), its mean
  and standard deviation under the null model, and
  \eqn{z = (s - mean) / sd} (\code{NA} where the share cannot change).
  Under \code{"between"} and \code{"within"} a level keeps its number of
  records and draws its categories from a fixed pool (all records; the
  records of its group), so its count is hypergeometric and the exact
  moments are given: with \eqn{n} the level's records, \eqn{M} the pool's
  and \eqn{p} the category's share of the pool, mean \eqn{p} and variance
  \eqn{p (1 - p) (M - n) / (n (M - 1))}. Under \code{"across"} and
  \code{"acrosswithin"} the share is a ratio of sums over the units dealt to
  the level, and the moments are those over the run's permutations (divisor
  their number; under complete enumeration the exact ones), accumulated by
  the engine in the pass that counts, from the tables it deals, without
  kept rows, in sums that are exact whatever the chunks, so the effects of
  a seeded run are the same under every plan. \code{as.data.frame(x, what = "effects")}
  returns them, \code{summary} names for each category with an adjusted
  p-value at most 0.05 the three levels of largest \eqn{|z|}, and
  \code{plot(x, what = "effects")} draws \eqn{z} as a heat map, red where
  the share is above its null mean.

  Under \code{"between"}, group \eqn{g} of \eqn{n_g} of the \eqn{N}
  records and category \eqn{j} of share \eqn{f_j} give mean \eqn{f_j} and
  variance \eqn{f_j (1 - f_j) (N - n_g) / (n_g (N - 1))}, so \eqn{z} is
  \code{chisq.test}'s standardised residual (\code{stdres}) of the groups
  by categories table times \eqn{\sqrt{(N - 1) / N}}{sqrt((N - 1) / N)}.
  Effects are formed for records and counts alike (the exact moments from
  the design's cells), for at most \eqn{10^6} levels by categories:
  beyond, the default forms none and \code{effects = TRUE} stops with the
  reason.
}

\section{Methods}{
  Under \code{"between"} every record keeps its group and the category
  labels are shuffled among all records, so the permuted group by category
  table is a random table with the observed margins (the group sizes and
  the category totals), each table with its multiple hypergeometric
  probability; under \code{"within"} the same holds for each group's unit
  by category table, with the group's own margins, the groups independent.
  The profile variances and T1, T2, T3 depend on the tables alone. With
  \code{method = "tables"} the native library draws the tables directly,
  line by line along the table's longer side, each line from its
  multivariate hypergeometric law given the remaining margins (Patefield's
  algorithm, the law of \code{\link{r2dtable}}): a line of at most 64
  records among at most 8 cells record by record, the others cell by cell,
  in time that grows with the cells rather than the records, on 64-bit
  margins; it
  measures each by the same formulas summed in the same order as
  \code{"records"}, so the observed values are those of \code{"records"} to
  the last bit, the permutation distribution the same, the permutations
  themselves others. Under \code{"between"} each table's T1, T2, T3 take
  its own category shares, under \code{"within"} the observed numbers of
  records, as with \code{"records"}. The counts follow the same rule of
  reaching. A group with a single unit, or whose records all carry one
  category, has a single possible table and adds the same value to every
  permutation. Table \eqn{k} of a run (of group \eqn{g} under
  \code{"within"}) is drawn from a random stream of its own, fixed by the
  seed, \eqn{k} and \eqn{g}: the tables run in the same chunks, under the
  same plan, with the same progress and interrupts as the records, their
  working storage (the margins and one table) is checked before the run
  and does not grow with \code{nperm}, and a seeded result depends neither
  on R's generator nor on \code{\link{RNGkind}}. \code{"across"} and
  \code{"acrosswithin"} deal whole units, which no fixed-margin table
  describes: they run by records only (\code{method = "tables"} stops
  there, \code{"auto"} takes \code{"records"}).

  \code{"auto"} takes the method of least estimated cost per permutation
  (records on a tie), leaving out one whose working storage is beyond the
  memory available while the other's is not, and the records method where
  the design has more than \eqn{2^{31} - 3}{2^31 - 3} records. It weighs the
  design, not its form: a design given as counts is weighed with the
  records method too (whose records it then deals, expanded in the
  engine), so \code{"within"} on a sparse count matrix runs by records
  where they cost less, as the same data given as records do. The engine
  decides and the result says which ran. The costs, in nanoseconds, are those measured
  on a 15-core machine by the benchmark \file{bench/tables-cost.R} of the
  package's sources, which fits them on a grid of designs and shows both
  methods and \code{"auto"} side by side:
  \itemize{
    \item by records, \eqn{3.2 n + 3.2 G C}{3.2 n + 3.2 G C} under
      \code{"between"} and \eqn{3.65 n + (2.3 U + 2 G) C}{3.65 n + (2.3 U
      + 2 G) C} under \code{"within"}, for \eqn{n} records, \eqn{G}
      groups, \eqn{U} units and \eqn{C} categories (a Fisher-Yates
      shuffle and tally of the records, then the tables measured);
    \item by tables, \eqn{15 c + 16.6 d + 3.1 w + 1.4 p}{15 c + 16.6 d
      + 3.1 w + 1.4 p}, where \eqn{c} counts the cells of the tables
      drawn (each measured), \eqn{d} the cells drawn (at most one per
      record: a row whose records are placed draws no further), \eqn{w}
      the expected steps of the draws (each starts at its mode and walks
      about a standard deviation: \eqn{\sqrt{m} A B}{sqrt(m) A B} for a
      table of \eqn{m} records with \eqn{A = \sum_i \sqrt{a_i (1 - a_i)}}{A
      = sum_i sqrt(a_i (1 - a_i))} over its rows' shares and \eqn{B} the
      same over its columns'), and \eqn{p} the columns of the single tables
      of \code{"within"}, whose observed values every permutation adds.
  }
  On the benchmark's grid of 185 designs (10^3 to 3 x 10^6 records)
  \code{"auto"} ran the faster method or one at most 1.4 times slower.
  Tables win when the cells are few beside the records and their counts
  not too large: 10^6 records in 20 groups and 10 categories run about
  40 times faster by tables, while units of a record or two among
  many categories run faster by records. The method that ran is kept in
  the result and printed.
}
\section{Random numbers and parallel runs}{
  Both methods draw from the engine's own generator, never from R's:
  permutation (or table) \eqn{k} of a run with seed \eqn{S} is drawn from
  a stream fixed by the text of \eqn{S}, by \eqn{k} and, under
  \code{"within"} and \code{"acrosswithin"}, by the group. A seeded result
  therefore depends on the data, \code{nperm}, \code{seed} and the method
  that ran, and on nothing else: not on the machine, the locale, the
  future plan, the number of workers, \code{\link{RNGkind}}, or how the
  run was cut into chunks. \code{seed = NULL} draws \eqn{S} with
  \code{sample.int(.Machine$integer.max, 1)}, which is why
  \code{set.seed()} fixes the run; the seed is kept in the result and
  printed. The permutations act on records, units and categories numbered
  in an order no locale changes: factor levels as given, other labels as
  the C locale sorts them (capitals before small letters), which is also
  the order of the categories in the result. Character labels are ordered
  by their bytes: those of a declared encoding (\code{"latin1"},
  \code{"UTF-8"}, see \code{\link{Encoding}}) translated to UTF-8, those
  of none (text read without \code{encoding =}) taken as they stand, so
  the same bytes, declared or not, give the same levels in every locale.

  A run estimated at under half a second runs in the calling R process,
  whatever the plan. A longer one is cut into chunks of consecutive
  permutations, at least two per worker of the plan set with
  \code{\link[future]{plan}} and each of at most about a second of
  estimated work, and each chunk is one future
  (\code{\link[future]{future}}): sequentially by default, on
  several cores with \code{plan(multisession, workers = 8)}, on other
  machines with \code{plan(cluster, workers = c("n1", "n2"))} (with
  compperm installed there), or on a scheduler through a plan of the
  \pkg{future.batchtools} package. The data go to each worker once per
  run, with the first chunk it runs, and the worker keeps them until the
  next run's data arrive; the other chunks carry only their permutation
  numbers. Progress is signalled once per chunk
  through \pkg{progressr}; in an interactive session without a progress
  handler of its own, a bar appears when a run lasts more than a few
  seconds. Outside an interactive session (\command{Rscript}, R CMD
  BATCH, knitr) progressr is disabled by default, and
  \code{progressr::with_progress(comptest(...))} alone shows nothing:
  give \code{progressr::with_progress(comptest(...), enable = TRUE)}, or
  set \code{progressr::handlers(global = TRUE)} and
  \code{options(progressr.enable = TRUE)} once at the top of the script.

  An interrupt (Ctrl-C) gives control back within a fraction of a second:
  the engine looks for one between permutations, and inside the tables of
  a permutation and the min-P adjustment. Under a parallel plan a message
  to or from a worker in transit is completed first, so that the workers'
  connections stay in step (where the signal cannot be held back, as on
  Windows, a cut message makes the next call restart the plan's workers,
  with a message). The chunks already running on the workers (at most one
  per worker, about a second each) run to their end, and the next call
  that needs the workers waits for them, no longer, with a message saying
  so.

  With \code{keep = TRUE} the per-permutation profile variances are returned
  in permutation order, and the counts are formed from them by the rule
  above: kept row \eqn{j} is the permutation \eqn{j} that the counts were
  taken over, the same as without \code{keep}.
}
\section{Adjusted p-values}{
  Testing every category at once, some p-values of categories that do not
  differ come out small by chance alone: of 225 categories about 11 at 0.05.
  The adjusted p-values \code{p.adjusted} control the family-wise error,
  the probability that any category that does not differ has an adjusted
  p-value at or below the level. \code{T1}, \code{T2} and \code{T3} are
  single tests of the whole table and are not adjusted. A category whose
  profile variance is undefined (\code{NaN}) is left out and counts for
  nothing; its adjusted p-value is \code{NA}.

  \code{"holm"} is \code{\link{p.adjust}(p.value, "holm")} (Holm, 1979): it
  holds under any dependence between the categories and costs nothing, but
  it ignores that dependence. Its smallest possible value is the number of
  categories over \code{nperm + 1}, so with many categories it needs many
  permutations to reject at all.

  \code{"minP"} is the step-down min-P adjustment of Westfall and Young
  (1993), formed from the joint permutation distribution of all the
  categories, and so taking their dependence into account: its adjusted
  p-values are never above Holm's from the same permutations, and are
  smaller when the categories' statistics are correlated. It uses the very
  permutations the raw p-values were counted over (the per-permutation
  values are kept as for \code{keep = TRUE}, and dropped afterwards unless
  \code{keep} asks for them). With
  \eqn{x_{0j}}{x_0j} the observed value of category \eqn{j} and
  \eqn{x_{bj}}{x_bj} its value in permutation \eqn{b = 1, \dots, B}:
  \enumerate{
    \item every value becomes a p-value among the \eqn{B + 1} values of its
      category, the observed one included:
      \eqn{P_{bj} = \#\{b' = 0, \dots, B : x_{b'j} \ge x_{bj}\} / (B + 1)}{P_bj = #{b' = 0..B : x_b'j >= x_bj} / (B + 1)}
      (ties counted by the rule of \sQuote{Details}); \eqn{P_{0j}}{P_0j}
      is the raw p-value;
    \item with the categories in increasing order of their raw p-values,
      \eqn{r_1, \dots, r_k}{r_1, ..., r_k}, every row's successive minima
      \eqn{Q_{bi} = \min(P_{b r_i}, \dots, P_{b r_k})}{Q_bi = min(P_b,r_i, ..., P_b,r_k)};
    \item the adjusted p-value of \eqn{r_i} is
      \eqn{\#\{b = 0, \dots, B : Q_{bi} \le P_{0 r_i}\} / (B + 1)}{#{b = 0..B : Q_bi <= P_0,r_i} / (B + 1)},
      made non-decreasing along \eqn{r_1, \dots, r_k}{r_1, ..., r_k} and
      never below the raw p-value.
  }
  The observed row is treated exactly as every permuted one, which makes
  the adjustment valid at any number of permutations: the \eqn{B + 1} rows
  are exchangeable when no category differs, so the family-wise error is at
  most the level. It needs \eqn{(B + 1) \times}{(B + 1) x} categories
  values in memory (8 bytes each, plus 24 bytes per row for the one
  category in hand) and time of order \eqn{B} per category, with a sort of
  the values that reach as high as the observed one; it stops before any permutation is run, suggesting
  \code{"holm"}, when that is more than
  \code{getOption("compperm.minP.memory")} bytes (4 GiB unless set) or
  more values than the native routines can return.
}
\value{
  \code{comptest} returns an object of class \code{"comptest"}, a list with
  \item{V}{the observed profile variance of every category (named).}
  \item{p.value}{the p-value of every category, a vector (see
    \sQuote{Where the answer is} below).}
  \item{p.adjusted}{the p-value of every category adjusted for the number of
    categories by \code{adjust} (equal to \code{p.value} for
    \code{"none"}).}
  \item{adjust}{the adjustment.}
  \item{T}{the observed summary statistics \code{T1}, \code{T2}, \code{T3}.}
  \item{T.p.value}{their p-values; that of \code{T1} answers whether the
    groups differ at all (see \sQuote{Where the answer is} below).}
  \item{count}{the number of permutations reaching the observed value,
    for the categories, then \code{T1}, \code{T2}, \code{T3};
    \code{NA} for an undefined statistic.}
  \item{nperm}{the number of permutations (under enumeration, of
    arrangements).}
  \item{exact}{\code{list(enumerated, arrangements, items, floor)}:
    whether the run enumerated every arrangement, how many the design has
    (\code{NA} when not counted, \code{Inf} beyond \eqn{2^{53}}), what
    they are arrangements of, and the smallest p-value the design's
    symmetries allow, \eqn{K / A} (see \sQuote{Monte Carlo error}).}
  \item{effects}{a data frame of the shares at the level the null model
    permutes (see \sQuote{Where the difference lies}): \code{level},
    \code{group}, \code{category}, \code{observed}, \code{mean},
    \code{sd}, \code{z}; \code{NULL} where none are formed.}
  \item{seed}{the seed of the run (see \sQuote{Random numbers and parallel
    runs}).}
  \item{null}{the null model.}
  \item{method}{the method that ran, \code{"records"} or \code{"tables"}
    (see \sQuote{Methods}).}
  \item{formula}{the formula.}
  \item{variables}{the terms of the formula, named by their roles
    (\code{category}, \code{group}, \code{subgroup}, \code{unit}).}
  \item{sizes}{the numbers of records, groups, subgroups, units and
    categories (\code{NA} for a level the design does not have).}
  \item{form}{\code{"counts"} for a design given as counts (a matrix
    response or long counts), \code{"records"} otherwise.}
  \item{perm}{with \code{keep = TRUE}, an \code{nperm} by categories matrix
    of permuted profile variances, row \eqn{j} permutation \eqn{j} of the
    counts; \code{NULL} otherwise.}
  \item{call}{the call.}

  \code{print} shows every category up to 20, in their order; of more
  categories, the 20 of smallest p-value (in increasing order) and how
  many are left out: \code{as.data.frame(x)} gives them all. Its lines
  keep within \code{getOption("width")}.
  \code{summary} returns an object that prints the design, the sizes and
  the counts beside the tables (every category). The counts are
  taken by position (categories, then \code{T1}, \code{T2}, \code{T3}),
  so categories may bear any names; a count whose observed value is
  undefined (\code{NaN}) is shown as \code{NA}, here and in
  \code{as.data.frame}. \code{as.data.frame}
  gives one row per category and per summary statistic, with columns
  \code{term}, \code{type}, \code{observed}, \code{count}, \code{p.value},
  \code{conf.low} and \code{conf.high} (the 99\% interval of
  \sQuote{Monte Carlo error}) and \code{p.adjusted} (\code{NA} for the
  summary statistics);
  \code{\link{tidy.comptest}} describes \code{tidy} and \code{glance}.
  \code{plot} draws, from a result with \code{keep = TRUE},
  a histogram of the permuted profile variances of each chosen category with
  the observed value marked by a vertical line, and returns \code{x}
  invisibly. Each panel is titled with the category's name (cut with
  \dQuote{...} to the panel's width) and its p-value beneath; several
  panels are headed by the null model and the number of permutations.
  Without \code{which} it draws at most 16 categories, those of smallest
  p-value, and names at most ten of those left out in a message.
  \code{plot(x, what = "effects")} draws the heat map of the z of
  \sQuote{Where the difference lies}, with a colour key.

  \strong{Where the answer is.} \code{x$T.p.value[["T1"]]} (the row
  \code{T1} of the lower table of \code{print}, and of
  \code{summary(x)$tables$statistics}, column \code{"Pr(>=T)"}) answers
  \dQuote{do the groups differ at all}: whether the composition differs
  more than the null model's permutations make it differ, in the sense of
  that null model (between groups of records, across groups of units,
  within groups, across subgroups within groups). Under \code{"between"}
  and \code{"across"} \code{T1} is Pearson's \eqn{X^2}{X^2} statistic of
  the groups x categories table divided by the number of records (the
  table's total inertia), each category's variance weighed by its rarity;
  \code{T2} and \code{T3} weigh the common categories more. The adjusted
  p-values \code{x$p.adjusted} (the column \code{Pr(adj)}; in
  \code{summary(x)$tables$categories}) answer \dQuote{which categories
  differ}, with the family-wise error controlled; the raw
  \code{x$p.value} are one test per category, not adjusted. Since
  \code{x$p.value} is a vector, \code{if (x$p.value < 0.05)} is an
  error: ask \code{x$T.p.value[["T1"]] <= 0.05}. \code{glance} (see
  \code{\link{tidy.comptest}}) gives \code{T1} and its p-value as its
  \code{statistic} and \code{p.value}.
}
\references{
  Holm, S. (1979). A simple sequentially rejective multiple test procedure.
  \emph{Scandinavian Journal of Statistics} \bold{6}, 65--70.

  Westfall, P. H. and Young, S. S. (1993). \emph{Resampling-Based Multiple
  Testing: Examples and Methods for p-Value Adjustment}. Wiley, New York.
}
\seealso{
  \code{\link{compperm-package}}, \code{\link{profile_variance}},
  \code{\link{inertia_test}}, \code{\link{pitfall}}, \code{\link{chisq.test}},
  \code{\link{r2dtable}},
  \code{\link[future]{plan}}, \code{\link[progressr]{with_progress}},
  \code{\link{p.adjust}}
}
\examples{
data(pitfall)

# Animals as independent records: labels shuffled among all of them.
comptest(taxon ~ habitat, pitfall, nperm = 199, seed = 1)

# The same test by shuffled records and by random tables.
comptest(taxon ~ habitat, pitfall, nperm = 199, seed = 1, method = "records")$p.value
comptest(taxon ~ habitat, pitfall, nperm = 199, seed = 1, method = "tables")$p.value

# The same run again: set.seed() fixes the seed that is drawn.
set.seed(2)
a <- comptest(taxon ~ habitat, pitfall, nperm = 199)
set.seed(2)
identical(a$count, comptest(taxon ~ habitat, pitfall, nperm = 199)$count)

# Traps as the sampled units: whole traps dealt out among the habitats.
# Trap labels recur in every habitat; "/" keeps them apart.
res <- comptest(taxon ~ habitat / trap, pitfall, null = "across",
                nperm = 199, keep = TRUE)
summary(res)
as.data.frame(res)

# Every category at once, adjusted over the joint permutation distribution.
comptest(taxon ~ habitat, pitfall, nperm = 999, adjust = "minP")
plot(res, which = c("ant", "woodlouse"))

# Differences between traps within habitats, and between sites within
# habitats with traps as the units.
comptest(taxon ~ habitat / trap, pitfall, null = "within", nperm = 199)
comptest(taxon ~ habitat / site / trap, pitfall, nperm = 199)

# Counts as they are held: a plots x species matrix, one row of data per plot.
if (requireNamespace("vegan", quietly = TRUE)) {
  data(BCI, BCI.env, package = "vegan")
  comptest(BCI ~ Habitat, data = BCI.env, null = "across", nperm = 199, seed = 1)
}

# Long counts, one row per cell (several rows of one cell would add up).
long <- as.data.frame(xtabs(~ taxon + habitat + trap, pitfall))
long <- long[long$Freq > 0, ]
comptest(taxon ~ habitat / trap, data = long, counts = Freq, null = "across",
         nperm = 199, seed = 1)
}
\keyword{htest}
