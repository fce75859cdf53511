/*
 * Saves and restores a simulated chip's non-volatile memories as a text image in the folder from
 * PD_SIM_CHIP_DIR. SimChipImageText dumps every kept space of the target in hex; ApplySimChipImage
 * parses a whole image, checking version, chip, space names and sizes, before writing any space
 * into the target. LoadSimChip and SaveSimChip join these to the folder, and saving writes a
 * process-named temporary file that then replaces the image. With no folder set, loading finds
 * nothing and saving succeeds without writing.
 */
#include "sim_chip_image.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace {

// Pairs a space's name as spelled in the file with the target's space.
struct TKept {
  const char* name;
  TSimSpace space;
};
// The spaces an image holds, in the order they are written; a version 1
// image holds the first three.
constexpr TKept kKept[] = {{"program", TSimSpace::Program},
                           {"eeprom", TSimSpace::Eeprom},
                           {"config", TSimSpace::Config},
                           {"idloc", TSimSpace::IdLocations}};
constexpr size_t kKeptInVersion1 = 3;
constexpr size_t kBytesPerLine = 32;

// Accepts upper and lower case; -1 marks any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string SimChipFolder() {
  std::string folder;
  if (!NativePlatform().GetEnv(SimChipFolderVariable, folder)) folder.clear();
  return folder;
}

std::string SimChipImagePath(const std::string& folder, std::string_view chipName) {
  std::string path = folder;
  // A separator is added only to a non-empty folder not already ending in one; an empty folder
  // gives a bare "PIC18F452.chip".
  if (!path.empty() && path.back() != '/' && path.back() != '\\') {
#ifdef _WIN32
    path += '\\';
#else
    path += '/';
#endif
  }
  return path + std::string(chipName) + ".chip";
}

std::string SimChipImageText(const TSimTarget& target) {
  static const char kHex[] = "0123456789ABCDEF";
  // Always the current version and all four spaces; a 40-byte space gives one line of 64 hex
  // digits and one of 16, an empty space only its "space" line.
  std::string text = "pd-sim-chip-image " + std::to_string(SimChipImageVersion) + "\n";
  text += "chip " + std::string(target.Chip().Name) + "\n";
  for (const TKept& kept : kKept) {
    const std::vector<uint8_t> bytes = target.Contents(kept.space);
    text += "space " + std::string(kept.name) + " " + std::to_string(bytes.size()) + "\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
      text += kHex[bytes[i] >> 4];
      text += kHex[bytes[i] & 0xF];
      if (i % kBytesPerLine == kBytesPerLine - 1 || i + 1 == bytes.size()) text += '\n';
    }
  }
  return text + "end\n";
}

bool ApplySimChipImage(const std::string& text, TSimTarget& target) {
  const TSimChip& chip = target.Chip();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) return false;
  size_t kept;  // the spaces of the image's version
  if (line == "pd-sim-chip-image " + std::to_string(SimChipImageVersion))
    kept = std::size(kKept);
  else if (line == "pd-sim-chip-image 1")
    kept = kKeptInVersion1;
  else
    return false;
  // The second line must name the target's chip.
  if (!std::getline(in, line) || line.compare(0, 5, "chip ") != 0 || !SameChipName(line.substr(5), chip.Name)) return false;
  std::vector<uint8_t> found[std::size(kKept)];
  bool seen[std::size(kKept)] = {};
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    std::istringstream words(line);
    std::string word, name;
    uint64_t size = 0;
    // Each section starts "space <name> <size>", and the size must equal the chip's region
    // exactly.
    if (!(words >> word >> name >> size) || word != "space") return false;
    size_t k = 0;
    while (k < kept && name != kKept[k].name) ++k;
    if (k == kept || seen[k] || size != chip.Region(kKept[k].space).Size) return false;
    seen[k] = true;
    std::vector<uint8_t>& bytes = found[k];
    bytes.reserve(size);
    // Hex lines may be of any even length, not just 32 bytes, but none may run past the size; a
    // size-0 space reads no lines.
    while (bytes.size() < size) {
      if (!std::getline(in, line) || line.empty() || line.size() % 2 != 0 || bytes.size() + line.size() / 2 > size)
        return false;
      for (size_t i = 0; i < line.size(); i += 2) {
        const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
      }
    }
  }
  // Lines after "end" are ignored; an image without it fails.
  if (!ended) return false;
  for (size_t k = 0; k < kept; ++k)
    if (!seen[k]) return false;
  // Spaces the image's version does not hold are erased.
  for (size_t k = kept; k < std::size(kKept); ++k)
    found[k].assign(chip.Region(kKept[k].space).Size, 0xFF);
  // Every parse check has passed before this first write; each space is written from its region's
  // start.
  for (size_t k = 0; k < std::size(kKept); ++k) {
    const TSimRegion& r = chip.Region(kKept[k].space);
    if (target.Write(kKept[k].space, r.Start, found[k].data(), static_cast<uint32_t>(found[k].size())) != TSimStatus::Ok)
      return false;
  }
  return true;
}

bool LoadSimChip(TSimTarget& target) {
  const std::string folder = SimChipFolder();
  if (folder.empty()) return false;
  std::string text;
  if (!NativePlatform().ReadWholeFile(SimChipImagePath(folder, target.Chip().Name), text)) return false;
  return ApplySimChipImage(text, target);
}

bool SaveSimChip(const TSimTarget& target) {
  const std::string folder = SimChipFolder();
  // No folder means nothing persists, which counts as success.
  if (folder.empty()) return true;
  IPlatform& p = NativePlatform();
  p.CreateDirs(folder);
  const std::string path = SimChipImagePath(folder, target.Chip().Name);
  // The new image under a name of this process's own, then in the old one's place.
  const std::string fresh = path + "." + std::to_string(p.ProcessId()) + ".new";
  const std::string text = SimChipImageText(target);
  std::unique_ptr<IOutFile> out = p.CreateOutFile(fresh);
  // On any failure the file object is released and the temporary file removed, leaving the old
  // image in place.
  if (!out || !out->Write(text.data(), text.size()) || !out->Close() || !p.ReplaceFileWith(fresh, path)) {
    out.reset();
    p.RemoveFile(fresh);
    return false;
  }
  return true;
}
