#include <cstdio>
#include <string>

#include "app/device_options/path_arguments.h"
#include "commands.h"
#include "foundation/digest.h"
#include "foundation/stream.h"
#include "package/authoring/describe.h"
#include "package/reader.h"
#include "platform/file.h"

namespace {

struct InspectOptions {
  std::string path;
  bool json = false;
};

int inspect(const InspectOptions& o) {
  const auto path = kr::cli::pathArgument("inspect", o.path);
  if (!path) return 1;
  const std::string name = kr::cli::printableName(o.path);
  if (const auto reason = kr::platform::unreadableReason(*path)) {
    std::fprintf(stderr, "inspect: cannot read %s: %s\n", name.c_str(), reason->c_str());
    return 1;
  }
  DataStream* stream = KR_Stream_openFile(path->c_str(), KR_STREAM_READ);
  if (stream == nullptr) {
    std::fprintf(stderr, "inspect: cannot read %s\n", name.c_str());
    return 1;
  }
  kr::package::StreamSource source(stream);
  kr::package::OpenReport report;
  UpdatePackage* package = kr::package::openPackage(source, &report);
  // Closed before the result is looked at, so the failure path has no stream left to release. From
  // here on the package has to do without it.
  KR_Stream_close(stream);
  if (package == nullptr) {
    std::fprintf(stderr, "inspect: %s is not an update package: no valid trailer at its end\n", name.c_str());
    return 1;
  }
  // A digest that cannot be taken does not stop the command; the report then keeps the value it
  // had.
  if (const auto digest = KR_Sha256_ofFile(path->c_str())) report.sha256 = KR_Sha256_hex(*digest);
  const kr::package::Listing listing = kr::package::describePackage(*package, report);
  // The listing holds its own strings, so the package can go before they are printed.
  KR_Package_free(package);
  const std::string out = o.json ? listing.json + "\n" : listing.text;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const kr::cli::CommandRegistration kInspect([](CLI::App& app) -> std::function<int()> {
  auto options = std::make_shared<InspectOptions>();
  CLI::App* sub =
      app.add_subcommand("inspect", "Show the trailer, sections, program entries and lists of a package");
  sub->add_option("PACKAGE", options->path, "the .dkr file")->required();
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  return [options] { return inspect(*options); };
});

}  // namespace
