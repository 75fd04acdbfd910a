"""compperm: permutation tests of category composition for records nested
in units, subgroups and groups, on the engine of the R package compperm,
with the same results for the same data, seed and method."""

from ._comptest import comptest
from ._data import pitfall
from ._inertia import InertiaTest, inertia_test
from ._pairwise import comptest_pairwise
from ._profile import profile_variance
from ._result import CompTest

__all__ = ["comptest", "comptest_pairwise", "CompTest", "pitfall",
           "profile_variance",
           "inertia_test", "InertiaTest"]
__version__ = "0.1.0"
