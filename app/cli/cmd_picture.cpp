// veltrix-cli picture: the province-map decoder without a window.
//   picture PNG -o OUT.bmp [--alpha OUT.pgm]   the decoded picture as a bitmap file (the DIB
//                                               block behind a file header) and its alpha plane
// `inspect` also says whether a package's province map decodes, with its size and depth.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "app/device_options/path_arguments.h"
#include "camera_files.h"
#include "commands.h"
#include "foundation/dir.h"
#include "package/authoring/describe.h"
#include "picture/picture.h"
#include "platform/file.h"

namespace {

using ImagePtr = kr::picture::XimagePtr;

// The parser fills these fields and decodePicture reads them once parsing is over. input and
// output are required options; an empty alpha means that no alpha plane was asked for, and the
// alpha steps are then skipped.
struct PictureOptions {
  std::string input;
  std::string output;
  std::string alpha;
};

// The file's bytes; an empty file is read as no bytes, which the decoder then refuses by name.
bool readPicture(const std::string& path, std::vector<std::uint8_t>* bytes) {
  const auto wide = kr::cli::pathArgument("picture", path);
  if (!wide) return false;
  if (const auto reason = kr::platform::unreadableReason(*wide)) {
    std::fprintf(stderr, "picture: cannot read %s: %s\n", kr::cli::printableName(path).c_str(),
                 reason->c_str());
    return false;
  }
  std::error_code error;
  // An empty file counts as success and leaves the caller's vector as it is. When the size cannot
  // be read, the path goes on to loadFile, so that a failed query does not pass for an empty file.
  if (std::filesystem::file_size(path, error) == 0 && !error) return true;
  return kr::cli::loadFile("picture", path, bytes);
}

// The file written straight from the image's pieces: no copy of the picture is made for it.
bool saveFile(const std::string& path, const kr::picture::FilePieces& file) {
  const auto wide = kr::cli::pathArgument("picture", path);
  if (!wide) return false;
  std::string reason;
  if (KR_File_replacePieces(wide->c_str(), file.inOrder(), &reason) == 1) return true;
  std::fprintf(stderr, "picture: cannot write %s: %s\n", kr::cli::printableName(path).c_str(),
               reason.c_str());
  return false;
}

int decodePicture(const PictureOptions& o) {
  // Names are checked before anything is read, so that a bad output name costs no decode.
  if (!kr::cli::pathArgument("picture", o.output)) return 1;
  if (!o.alpha.empty() && !kr::cli::pathArgument("picture", o.alpha)) return 1;
  std::vector<std::uint8_t> bytes;
  if (!readPicture(o.input, &bytes)) return 1;
  const std::string name = kr::cli::printableName(o.input);
  ImagePtr image(PX_Ximage_New(PX_KIND_PNG));
  PxFailure failure{};
  if (image == nullptr || PX_Ximage_DecodeMemory(image.get(), bytes.data(), bytes.size(), &failure) != 1) {
    std::fprintf(stderr, "picture: %s is no picture: %s\n", name.c_str(),
                 image == nullptr ? "out of memory" : failure.reason);
    return 1;
  }
  // The PNG bytes are not needed past the decode.
  std::vector<std::uint8_t>().swap(bytes);
  if (!saveFile(o.output, kr::picture::bitmapFilePieces(image.get()))) return 1;
  std::printf("%s: %u x %u, %u bits per pixel%s -> %s\n", name.c_str(), PX_Ximage_width(image.get()),
              PX_Ximage_height(image.get()), PX_Ximage_bitsPerPixel(image.get()),
              PX_Ximage_hasAlpha(image.get()) ? ", alpha plane" : "",
              kr::cli::printableName(o.output).c_str());
  if (o.alpha.empty()) return 0;
  if (PX_Ximage_hasAlpha(image.get()) == 0) {
    std::fprintf(stderr, "picture: %s has no alpha plane; %s not written\n", name.c_str(),
                 kr::cli::printableName(o.alpha).c_str());
    return 0;
  }
  if (!saveFile(o.alpha, kr::picture::alphaPgmPieces(image.get()))) return 1;
  std::printf("alpha plane -> %s\n", kr::cli::printableName(o.alpha).c_str());
  return 0;
}

// The province map's part of `inspect`: present or not, and whether it decodes.
std::string describeProvinceMap(const UpdatePackage& p) {
  const bool present = p.provinceMap.data != nullptr && p.provinceMap.size != 0;
  // These three keys are there in every case, and renderProvinceMap relies on that. The other keys
  // are added only on the branch where they apply: reason when decoding fails, the dimensions,
  // depth and alpha when it succeeds.
  nlohmann::json part = {{"present", present}, {"bytes", p.provinceMap.size}, {"decodes", false}};
  if (!present) return part.dump();
  ImagePtr image(PX_Ximage_New(PX_KIND_PNG));
  PxFailure failure{};
  const bool decodes = image != nullptr && PX_Ximage_DecodeMemory(image.get(), p.provinceMap.data,
                                                                  p.provinceMap.size, &failure) == 1;
  part["decodes"] = decodes;
  if (!decodes) {
    part["reason"] = image == nullptr ? "out of memory" : failure.reason;
    return part.dump();
  }
  part["width"] = PX_Ximage_width(image.get());
  part["height"] = PX_Ximage_height(image.get());
  part["bitsPerPixel"] = PX_Ximage_bitsPerPixel(image.get());
  part["alpha"] = PX_Ximage_hasAlpha(image.get()) == 1;
  return part.dump();
}

// Turns the JSON of describeProvinceMap into one line of text. The order of the tests matters,
// because a key may be read only on the branch that wrote it. With 5000 bytes, 300 x 200 at 24
// bits and no alpha, the result is "province map: decodes, 300 x 200, 24 bits per pixel, 5000
// bytes".
std::string renderProvinceMap(const std::string& text) {
  const nlohmann::json part = nlohmann::json::parse(text);
  if (!part["present"].get<bool>()) return "province map: none\n";
  const std::string bytes = std::to_string(part["bytes"].get<std::uint32_t>()) + " bytes";
  if (!part["decodes"].get<bool>()) {
    return "province map: does not decode (" + part["reason"].get<std::string>() + "), " + bytes + "\n";
  }
  return "province map: decodes, " + std::to_string(part["width"].get<std::uint32_t>()) + " x " +
         std::to_string(part["height"].get<std::uint32_t>()) + ", " +
         std::to_string(part["bitsPerPixel"].get<std::uint32_t>()) + " bits per pixel" +
         (part["alpha"].get<bool>() ? ", alpha plane" : "") + ", " + bytes + "\n";
}

// Both calls run during static initialisation and must use the same part name. The renderer is
// added only if adding the describer returned true.
const bool kInspectPart = kr::package::addPackageDescriber("provinceMap", describeProvinceMap) &&
                          kr::package::addPartRenderer("provinceMap", renderProvinceMap);

const kr::cli::CommandRegistration kPicture([](CLI::App& app) -> std::function<int()> {
  // The parser writes into these fields after this function has returned, so they live on the heap
  // and the returned callback shares their ownership.
  auto options = std::make_shared<PictureOptions>();
  CLI::App* sub = app.add_subcommand("picture", "Decode a PNG picture (the province map) into a bitmap file");
  sub->add_option("PNG", options->input, "the PNG picture")->required();
  sub->add_option("-o", options->output, "the bitmap file to write")->required();
  sub->add_option("--alpha", options->alpha, "the PGM file for the alpha plane, when the picture has one");
  return [options] { return decodePicture(*options); };
});

}  // namespace
