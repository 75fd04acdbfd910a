// The export list names exactly the functions of the public header, once
// each: the 52 entry points and toolkit functions. The export checks of both
// builds (CTest's exports_match_list and the R package's test-exports.R)
// compare each built library's dynamic symbol table with this list, so
// together they say that both libraries export exactly these names.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The source tree, from the location of this file (tests/native/).
std::string source_root() {
  std::string here = __FILE__;
  for (int up = 0; up < 3; ++up) here = here.substr(0, here.find_last_of('/'));
  return here;
}

std::vector<std::string> lines_of(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ExportList, NamesEveryDeclaredFunctionOnce) {
  const std::string root = source_root();
  const std::vector<std::string> header =
      lines_of(root + "/inst/include/compperm.h");
  const std::vector<std::string> listed = lines_of(root + "/src/exports");
  ASSERT_FALSE(header.empty()) << "header not found under " << root;
  ASSERT_FALSE(listed.empty()) << "export list not found under " << root;

  // "COMPPERM_API <type> [*]<name>(" at the start of a line.
  const std::regex declaration(R"(^COMPPERM_API\s+\w+(\s+|\s*\*\s*)(\w+)\()");
  std::multiset<std::string> declared;
  for (const std::string &line : header) {
    std::smatch m;
    if (std::regex_search(line, m, declaration)) declared.insert(m[2]);
  }
  std::multiset<std::string> exported;
  for (std::string line : listed) {
    line.erase(0, line.find_first_not_of(" \t"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (!line.empty()) exported.insert(line);
  }
  EXPECT_EQ(declared.size(), 52u);
  EXPECT_EQ(exported, declared);
}

}  // namespace
