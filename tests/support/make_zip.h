// Zip archives for tests, made by python's zipfile, a common tool the product's reader must
// understand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "loopback_server.h"

namespace kr::test {

// Entries are (name, content); a name ending in "/" is a folder entry. `scratch` holds the
// entries' files and the script meanwhile.
inline void makeZip(const std::filesystem::path& archive,
                    const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::filesystem::path& scratch) {
  std::string script =
      "import zipfile\nz = zipfile.ZipFile(r'" + archive.string() + "', 'w', zipfile.ZIP_DEFLATED)\n";
  int n = 0;
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      script += "z.writestr('" + name + "', b'')\n";
      continue;
    }
    const std::filesystem::path file = scratch / ("entry" + std::to_string(n++));
    writeFile(file, content);
    script += "z.write(r'" + file.string() + "', '" + name + "')\n";
  }
  script += "z.close()\n";
  const std::filesystem::path scriptFile = scratch / "make_zip.py";
  writeFile(scriptFile, script);
  ASSERT_EQ(std::system(("python3 '" + scriptFile.string() + "'").c_str()), 0);
}

}  // namespace kr::test
