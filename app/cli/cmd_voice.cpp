// veltrix-cli voice: voice tables.
//   voice build TABLE.json|csv -o TABLE.bin   prompts from files, hex or fill into a table
//   voice show TABLE.bin [--json]         date, format and every prompt's id and size
//
// TABLE.json: {"date": "2024-05-01", "format": 0, "word8": 0,
//              "prompts": [{"id": 3, "file": "three.pcm"}, {"id": 200, "hex": "0A0B"},
//                          {"id": 10003, "fill": 7, "size": 100}]}
// or TABLE.csv: a header line naming the columns id, file, hex, size, fill (any of them, id
// required), one prompt per line; date, format and word8 then come from the options.
// File names are relative to the table description.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "app/device_options/path_arguments.h"
#include "camera_files.h"
#include "commands.h"
#include "exit_status.h"
#include "package/authoring/camera_describe.h"
#include "package/authoring/camera_source.h"
#include "package/voice.h"

namespace {

// The last three fields are read only by csvTable; a JSON table brings its own values, and the
// options are then ignored.
struct BuildCommand {
  std::string table;
  std::string output;
  std::string date;
  int format = 0;
  std::uint32_t word8 = 0;
};

struct ShowCommand {
  std::string path;
  bool json = false;
};

// Keeps the trailing separator so that a file name can be appended directly: "a/b.json" gives
// "a/", and "b.json" gives an empty string, leaving names relative to the working directory.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Tries file, then hex, then size, and the first key present with the right kind decides; a key of
// another kind is passed over. A failed file load leaves `error` untouched, so the caller's preset
// text is shown.
bool promptData(const nlohmann::json& p, const std::string& folder, std::vector<std::uint8_t>* data,
                std::string* error) {
  if (p.contains("file") && p["file"].is_string()) {
    return kr::cli::loadFile("voice build", folder + p["file"].get<std::string>(), data);
  }
  if (p.contains("hex") && p["hex"].is_string()) {
    const std::string hex = p["hex"].get<std::string>();
    // Two digits make one byte, and an odd count would leave the last one without a partner.
    if (hex.size() % 2 != 0) {
      *error = "odd number of hex digits";
      return false;
    }
    // Checked first: the conversion below would stop at a bad digit and keep what came before.
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      *error = "\"hex\" holds a character that is not a hex digit";
      return false;
    }
    // With "0A0B" the steps at 0 and 2 append 10 and 11. An empty string passes both checks and
    // gives a prompt of no bytes.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      data->push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
  }
  if (p.contains("size") && p["size"].is_number_unsigned()) {
    // Without "fill" the bytes are 0. The cast keeps the low eight bits, so a fill of 263 writes
    // 7.
    data->assign(p["size"].get<std::size_t>(), static_cast<std::uint8_t>(p.value("fill", 0u)));
    return true;
  }
  *error = "a prompt needs \"file\", \"hex\" or \"size\"";
  return false;
}

// The CSV form as the JSON document it stands for; null with a message when a line is wrong.
nlohmann::json csvTable(const std::string& text, const BuildCommand& o) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline ends at the end of the text; `start` then moves past it and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  // Splits at every comma with no quoting, so a cell cannot hold one. Empty cells are kept to hold
  // the columns in place: "3,,0A0B" gives "3", "" and "0A0B".
  auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
      out.push_back(line.substr(from, comma - from));
    }
    out.push_back(line.substr(from));
    return out;
  };
  nlohmann::json doc = {{"format", o.format}, {"word8", o.word8}, {"prompts", nlohmann::json::array()}};
  // An absent date makes buildTable keep 0, whereas an empty text would be handed to parseDate.
  if (!o.date.empty()) doc["date"] = o.date;
  if (lines.empty()) {
    std::fprintf(stderr, "voice build: the CSV table has no header line\n");
    return nullptr;
  }
  const std::vector<std::string> columns = cells(lines[0]);
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::vector<std::string> row = cells(lines[n]);
    nlohmann::json prompt = nlohmann::json::object();
    // Stops at the shorter of the two: a short row leaves its last keys out, and cells beyond the
    // header are ignored.
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
      // Leaving the key out lets promptData go on to the next source; an empty "file" cell would
      // otherwise be taken as a file name.
      if (row[i].empty()) continue;
      const std::string& c = columns[i];
      if (c == "file" || c == "hex") {
        prompt[c] = row[i];
      } else if (c == "id" || c == "size" || c == "fill") {
        // The unsigned type matters: the JSON value is stored as unsigned, which the later checks
        // of id and size require.
        const unsigned long value = std::strtoul(row[i].c_str(), nullptr, 10);
        prompt[c] = value;
      } else {
        std::fprintf(stderr, "voice build: unknown CSV column \"%s\"\n", c.c_str());
        return nullptr;
      }
    }
    doc["prompts"].push_back(prompt);
  }
  return doc;
}

int buildTable(const BuildCommand& o) {
  std::uint32_t optionDate = 0;
  if (!o.date.empty() && !kr::camera::parseDate(o.date, &optionDate)) {
    std::fprintf(stderr, "voice build: bad --date \"%s\" (YYYY-MM-DD, YYYY-MM-DD HH:MM:SS or seconds)\n",
                 o.date.c_str());
    return kr::cli::kExitCommandLine;
  }
  std::vector<std::uint8_t> bytes;
  if (!kr::cli::loadFile("voice build", o.table, &bytes)) return 1;
  const std::string text(bytes.begin(), bytes.end());
  const bool json = text.find_first_not_of(" \t\r\n") != std::string::npos &&
                    text[text.find_first_not_of(" \t\r\n")] == '{';
  const nlohmann::json doc = json ? nlohmann::json::parse(text, nullptr, false) : csvTable(text, o);
  if (!json && doc.is_null()) return 1;
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("prompts") || !doc["prompts"].is_array()) {
    std::fprintf(stderr, "voice build: %s must be a JSON object with a \"prompts\" array or a CSV table\n",
                 o.table.c_str());
    return 1;
  }
  std::uint32_t date = 0;
  if (doc.contains("date")) {
    const std::string when = doc["date"].is_string() ? doc["date"].get<std::string>() : doc["date"].dump();
    if (!kr::camera::parseDate(when, &date)) {
      std::fprintf(stderr, "voice build: bad date %s\n", when.c_str());
      return 1;
    }
  }
  std::vector<kr::voice::PromptBytes> prompts;
  const std::string folder = folderOf(o.table);
  for (const nlohmann::json& p : doc["prompts"]) {
    std::string error = "bad prompt";
    kr::voice::PromptBytes prompt{0, {}};
    if (!p.is_object() || !p.contains("id") || !p["id"].is_number_unsigned() ||
        p["id"].get<std::uint32_t>() > 0xFFFF) {
      std::fprintf(stderr, "voice build: every prompt needs an id of 0..65535\n");
      return 1;
    }
    prompt.id = static_cast<std::uint16_t>(p["id"].get<std::uint32_t>());
    if (!promptData(p, folder, &prompt.data, &error)) {
      std::fprintf(stderr, "voice build: prompt %u: %s\n", unsigned{prompt.id}, error.c_str());
      return 1;
    }
    prompts.push_back(std::move(prompt));
  }
  const std::vector<std::uint8_t> table =
      kr::voice::buildTableBytes(date, doc.value("format", 0), doc.value("word8", 0u), prompts);
  if (table.empty()) {
    std::fprintf(stderr, "voice build: out of memory\n");
    return 1;
  }
  return kr::cli::saveFile("voice build", o.output, table.data(), table.size()) ? 0 : 1;
}

// A description whose values have the wrong kinds (a text where a number belongs) gets a
// message, not an abort.
int build(const BuildCommand& o) {
  // Syntax errors do not arrive here, since the parse does not throw; conversions do, such as a
  // "format" that holds text.
  try {
    return buildTable(o);
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "voice build: %s: %s\n", o.table.c_str(), e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "voice build: out of memory\n");
  }
  return 1;
}

int show(const ShowCommand& o) {
  std::vector<std::uint8_t> bytes;
  if (!kr::cli::loadFile("voice show", o.path, &bytes)) return 1;
  const kr::package::Listing listing = kr::camera::describeVoiceTable(bytes);
  if (!listing.error.empty()) {
    std::fprintf(stderr, "voice show: %s is no voice table: %s\n", kr::cli::printableName(o.path).c_str(),
                 listing.error.c_str());
    return 1;
  }
  const std::string out = o.json ? listing.json + "\n" : listing.text;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const kr::cli::CommandRegistration kVoice([](CLI::App& app) -> std::function<int()> {
  CLI::App* voice = app.add_subcommand("voice", "Make and show voice tables");
  // Exactly one of the two must be given, which is why the returned function can take "not build"
  // to mean show.
  voice->require_subcommand(1);
  // The parser keeps references to these fields and fills them after this setup function has
  // returned. The returned function holds copies of both shared pointers, which keep the fields
  // alive until the command has run.
  auto b = std::make_shared<BuildCommand>();
  CLI::App* buildCmd = voice->add_subcommand("build", "Build a voice table from a JSON or CSV description");
  buildCmd->add_option("TABLE", b->table, "the JSON description")->required();
  buildCmd->add_option("-o,--output", b->output, "the table file")->required();
  buildCmd->add_option("--date", b->date, "date of a CSV table (YYYY-MM-DD[ HH:MM:SS] or seconds)");
  buildCmd->add_option("--format", b->format, "sample format code of a CSV table");
  buildCmd->add_option("--word8", b->word8, "the further header word of a CSV table");
  auto s = std::make_shared<ShowCommand>();
  CLI::App* showCmd = voice->add_subcommand("show", "Show a voice table's prompts");
  showCmd->add_option("TABLE", s->path, "the table file")->required();
  showCmd->add_flag("--json", s->json, "print one JSON document");
  return [=] { return buildCmd->parsed() ? build(*b) : show(*s); };
});

}  // namespace
