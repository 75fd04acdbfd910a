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
    count = c(152, 4, 0, 0, 0, 5, 0, 0, 0),
    first = c("0x1.3098af107433ep-9", "0x1.0a39a09518d74p-10", "0x1.62f10746c6f06p-12", 
      "0x1.33d649dea6338p-13", "0x1.0381a5093b2f4p-12", "0x1.52249e762ce67p-11"
      ),
    last = c("0x1.8da13f4b60feap-10", "0x1.eed6c9e7c9f66p-11", "0x1.1be6c2b048fe8p-10", 
      "0x1.8ace233a988dfp-13", "0x1.5162da064cfecp-13", "0x1.5c7ee10d66b4cp-12"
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
    count = c(18, 9, 10, 3, 94, 0, 0, 0, 0),
    first = c("0x1.3a9161fcd8408p-6", "0x1.22a57c15fb5aep-7", "0x1.19abe9647f788p-6", 
      "0x1.e10dbc843c75ep-8", "0x1.fdb4394d468ddp-8", "0x1.7a454a2d1a61cp-8"
      ),
    last = c("0x1.9bed670bf240cp-7", "0x1.2151dbcd7c4c2p-7", "0x1.64e954bdd5cd6p-7", 
      "0x1.a258906cf9664p-8", "0x1.7c97f112acd0ap-8", "0x1.6483f4a3cb0acp-8"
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
