# Golden seeded results: the counts and two kept rows of pitfall under each
# null model and method, nperm = 199, seed = 1. A seeded result depends on
# the data, nperm, seed and method only, so these change only when the
# random streams, the way permutations draw from them or the numbering the
# permutations act on change: deliberately, with the new values written
# here and a line in NEWS.md. (Values as hexadecimal doubles, read exactly.)
# The records method of between and within deals the records in one
# canonical order (by group, unit, category), whatever the rows' order.

golden <- list(
  between_records = list(null = "between", method = "records",
    count = c(153, 2, 0, 0, 0, 4, 0, 0, 0),
    first = c("0x1.2c5c657fe37fdp-12", "0x1.b1dc22bae4eep-13", "0x1.1eaa13bf1d18ap-13", 
      "0x1.7b8f3547169e5p-14", "0x1.f0c9e29d15fd6p-13", "0x1.bba61324fd83cp-12"
      ),
    last = c("0x1.eb425486d418ep-11", "0x1.362b73d6b5191p-12", "0x1.5cc25f59a2a1p-16", 
      "0x1.42215da776476p-12", "0x1.500ae058a10cfp-12", "0x1.eca8797adfdf2p-13"
      )),
  between_tables = list(null = "between", method = "tables",
    count = c(141, 2, 0, 0, 0, 6, 0, 0, 0),
    first = c("0x1.373354be0589ap-15", "0x1.3f143a22b40dp-11", "0x1.afcaec5d9525ap-9", 
      "0x1.62ac1c0648313p-12", "0x1.0fd5b389b9f35p-10", "0x1.30ccc9be9932bp-13"
      ),
    last = c("0x1.0f720d8abede9p-10", "0x1.03699ac791318p-14", "0x1.8680b1ca95581p-14", 
      "0x1.1f747ee3f1065p-13", "0x1.72617b0a1d6bep-11", "0x1.76c44432f48cp-11"
      )),
  across_records = list(null = "across", method = "records",
    count = c(168, 21, 0, 0, 0, 44, 0, 0, 0),
    first = c("0x1.ae5fba77b1111p-11", "0x1.a5e1d6b94aa8p-10", "0x1.71d1c589a1eafp-8", 
      "0x1.e0b1f7f2cadcdp-11", "0x1.57feab71f8b14p-9", "0x1.88aa27ed872c5p-10"
      ),
    last = c("0x1.5e33e957cd1b2p-9", "0x1.900e2dc4b7315p-11", "0x1.d1054070e9236p-10", 
      "0x1.afe715a7ff96cp-10", "0x1.40dba3f8b82acp-10", "0x1.407337cca66aap-8"
      )),
  within_records = list(null = "within", method = "records",
    count = c(21, 18, 8, 0, 105, 2, 0, 0, 1),
    first = c("0x1.c4403228f3db4p-7", "0x1.559752b674dcdp-7", "0x1.247da5a64b47ep-6", 
      "0x1.4c6c615acad73p-7", "0x1.b58cbc027cfe3p-8", "0x1.0ceade1db0482p-7"
      ),
    last = c("0x1.07ec75fdabe57p-6", "0x1.b24ea64828501p-7", "0x1.cf300c9462c34p-7", 
      "0x1.d68fcf393250cp-8", "0x1.94e517927f19ep-7", "0x1.3e7a2da964c52p-8"
      )),
  within_tables = list(null = "within", method = "tables",
    count = c(19, 10, 8, 6, 91, 1, 0, 0, 0),
    first = c("0x1.3869c83d64749p-6", "0x1.ab6673dc4fdb8p-7", "0x1.71ae861aa6b0bp-6", 
      "0x1.7ca45e9b6f672p-8", "0x1.de05d8d69c418p-8", "0x1.d0bb7cf600432p-8"
      ),
    last = c("0x1.bec62d2e7a2cbp-7", "0x1.8769837f01982p-7", "0x1.34858ca890a88p-6", 
      "0x1.6e9f0713c53d1p-8", "0x1.691d6220c3161p-8", "0x1.7ecacf0ee9065p-7"
      )),
  acrosswithin_records = list(null = "acrosswithin", method = "records",
    count = c(131, 142, 120, 127, 66, 116, 165, 166, 165),
    first = c("0x1.8a2a6967b0246p-11", "0x1.705a8d0b92a99p-8", "0x1.20642846977ebp-8", 
      "0x1.26095482b44c9p-8", "0x1.149b1c8c9d39ep-10", "0x1.16a2b5c165041p-8"
      ),
    last = c("0x1.8d653e398c261p-9", "0x1.8f4043d62302ep-8", "0x1.ae798d3ff3272p-8", 
      "0x1.1ab1455431fbp-13", "0x1.245cbfab857efp-9", "0x1.2fd6184e03d1dp-9"
      )))

golden_formulas <- list(between = taxon ~ habitat, across = taxon ~ habitat / trap,
                        within = taxon ~ habitat / trap,
                        acrosswithin = taxon ~ habitat / site / trap)

golden_run <- function(g, keep)
  comptest(golden_formulas[[g$null]], pitfall, null = g$null, nperm = 199, seed = 1,
           method = g$method, keep = keep, progress = FALSE)

expect_golden <- function(res, g, info) {
  expect_identical(unname(res$count), g$count, info = info)
  if (!is.null(res$perm)) {
    expect_identical(unname(res$perm[1L, ]), as.numeric(g$first), info = info)
    expect_identical(unname(res$perm[199L, ]), as.numeric(g$last), info = info)
  }
}

test_that("seeded runs give the golden counts and kept rows under every null model and method", {
  for (name in names(golden)) {
    g <- golden[[name]]
    for (keep in c(FALSE, TRUE)) {
      res <- golden_run(g, keep)
      expect_identical(res$method, g$method, info = name)
      expect_golden(res, g, paste(name, keep))
    }
  }
  # Every null model and method that comptest serves has its golden values.
  served <- unlist(lapply(names(compperm:::null_models), function(null)
    paste(null, names(compperm:::null_models[[null]]$methods), sep = "_")))
  expect_setequal(names(golden), served)
})

test_that("auto records the method it ran, and its run is that method's", {
  for (null in names(golden_formulas)) {
    auto <- comptest(golden_formulas[[null]], pitfall, null = null, nperm = 199, seed = 1,
                     progress = FALSE)
    expect_true(auto$method %in% names(compperm:::null_models[[null]]$methods), info = null)
    expect_golden(auto, golden[[paste(null, auto$method, sep = "_")]], null)
  }
})

test_that("a seeded inertia test gives the golden statistic and permuted values", {
  # inertia_test centres the table with R's colSums(), which sums in long
  # double; valgrind runs long double at double precision, so the last bits
  # differ there and only there.
  skip_under_valgrind()
  res <- inertia_test(iris[, 1:4], iris$Species, nperm = 199, seed = 1, progress = FALSE)
  expect_identical(unname(c(res$statistic, res$perm[c(1L, 199L)])),
                   as.numeric(c("0x1.f93c5d36cb271p+1", "0x1.36ba5f9b2975bp-5",
                                "0x1.8108f0b11f395p-3")))
  expect_equal(res$count, 0)
})

test_that("the golden values hold in small chunks under a multisession plan", {
  skip_if_not(identical(Sys.getenv("COMPPERM_FULL_TESTS"), "true"),
              "starts worker processes: set COMPPERM_FULL_TESTS=true")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  # Four chunks or more a run, dealt to both workers.
  with_namespace_value("chunk_local_ns", 0, with_namespace_value("chunk_target_ns", 1e5, {
    for (name in names(golden)) for (keep in c(FALSE, TRUE))
      expect_golden(golden_run(golden[[name]], keep), golden[[name]], paste(name, keep))
  }))
})
