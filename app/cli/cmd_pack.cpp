#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_paths.h"
#include "commands.h"
#include "foundation/dir.h"
#include "package/authoring/builder.h"
#include "package/authoring/manifest.h"

namespace {

struct PackOptions {
  std::string manifest;
  std::string output;
};

int pack(const PackOptions& o) {
  const auto output = kr::cli::pathArgument("pack", o.output);
  if (!output) return 1;
  std::ifstream in(o.manifest, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pack: cannot read %s\n", o.manifest.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::filesystem::path base = std::filesystem::path(o.manifest).parent_path();
  const kr::package::ManifestResult manifest = kr::package::parseManifest(text.str(), base);
  if (!manifest.ok()) {
    std::fprintf(stderr, "pack: %s: %s\n", o.manifest.c_str(), manifest.error.c_str());
    return 1;
  }
  const kr::package::BuildResult built = kr::package::buildPackage(manifest.content);
  if (!built.ok()) {
    std::fprintf(stderr, "pack: cannot build the package: %s\n", built.error.c_str());
    return 1;
  }
  // A failed write leaves an older package of that name as it was.
  std::string reason;
  if (KR_File_replace(output->c_str(), built.bytes.data(), built.bytes.size(), &reason) != 1) {
    std::fprintf(stderr, "pack: cannot write %s: %s\n", kr::cli::printableName(o.output).c_str(),
                 reason.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", kr::cli::printableName(o.output).c_str(), built.bytes.size());
  return 0;
}

const kr::cli::CommandRegistration kPack([](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<PackOptions>();
  CLI::App* sub = app.add_subcommand("pack", "Build an update package from a JSON manifest and data files");
  sub->add_option("MANIFEST", options->manifest, "the manifest (.json)")->required();
  sub->add_option("-o,--output", options->output, "the package to write (.dkr)")->required();
  return [options] { return pack(*options); };
});

}  // namespace
