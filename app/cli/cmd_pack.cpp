#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/device_options/path_arguments.h"
#include "cli_memory.h"
#include "commands.h"
#include "foundation/dir.h"
#include "package/authoring/builder.h"
#include "package/authoring/manifest.h"

namespace {

struct PackOptions {
  std::string manifest;
  std::string output;
};

// The manifest is read whole, so it must be a regular file (a FIFO or a device would be read
// without end) whose text and parsed form fit in memory. Its data is checked by the parser.
bool readManifest(const std::string& name, std::string& text) {
  const std::string printable = kr::cli::printableName(name);
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  if (error || !std::filesystem::is_regular_file(status)) {
    std::fprintf(stderr, "pack: cannot read %s: %s\n", printable.c_str(),
                 std::filesystem::exists(status) ? "not a regular file" : "No such file or directory");
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  // The text, the parsed document and the data it names.
  if (error || !kr::cli::haveMemoryFor("pack", 4 * std::uint64_t{size}, ("reading " + printable).c_str()))
    return false;
  std::ifstream in(name, std::ios::binary);
  text.resize(static_cast<std::size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!in || static_cast<std::uintmax_t>(in.gcount()) != size) {
    std::fprintf(stderr, "pack: cannot read %s\n", printable.c_str());
    return false;
  }
  return true;
}

int pack(const PackOptions& o) {
  const auto output = kr::cli::pathArgument("pack", o.output);
  if (!output) return 1;
  std::string text;
  if (!readManifest(o.manifest, text)) return 1;
  const std::filesystem::path base = std::filesystem::path(o.manifest).parent_path();
  const kr::package::ManifestResult manifest = kr::package::parseManifest(text, base);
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
