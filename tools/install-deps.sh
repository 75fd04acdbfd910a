#!/bin/sh
# Installs what compperm needs on a fresh Debian machine, and nothing that is
# already there. Needs root (apt-get); a no-op when everything is present.
set -e
need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in r-base-core r-base-dev r-cran-testthat cmake g++ make binutils \
         libgtest-dev libbenchmark-dev liblapack-dev devscripts \
         r-cran-knitr r-cran-rmarkdown pandoc r-cran-vegan qpdf \
         r-cran-future r-cran-future.apply r-cran-progressr r-cran-processx r-cran-generics \
         r-cran-tibble r-cran-broom r-bioc-summarizedexperiment \
         r-bioc-singlecellexperiment $COMPPERM_EXTRA_PACKAGES; do
  have_pkg "$p" || need="$need $p"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $need
fi
