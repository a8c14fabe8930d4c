// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/system.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace vtplatform::system {

namespace {

namespace fs = std::filesystem;

// Nothing means the file could not be read; an empty file gives an empty string. Callers use the
// difference to decide whether to try another path.
std::optional<std::string> readFile(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buf.str();
}

// The entries of a folder, sorted by name; nothing when it cannot be read.
std::optional<std::vector<fs::path>> listFolder(fs::path const& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  // A directory iterator has no defined order. displayAdapters relies on the sorting to list
  // devices by bus address.
  std::sort(out.begin(), out.end());
  return out;
}

// The result is a view into the argument's characters, so it must not outlive them.
std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

template <class F>
void forEachLine(std::string_view text, F&& f) {
  // A newline at the very end does not produce a further empty line, but blank lines in between
  // are passed on, and cpuBlocks needs them as separators. The callback cannot stop the walk.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    f(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// The whole trimmed text must be a number: "0x10de\n" in base 16 gives 0x10de, while "16 kB" or
// "lots" gives nothing. The prefix is removed by hand because from_chars does not accept it.
std::optional<uint64_t> parseUnsigned(std::string_view s, int base = 10) {
  s = trim(s);
  if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The processor blocks of /proc/cpuinfo, each a map of "key : value" lines.
std::vector<std::map<std::string, std::string, std::less<>>> cpuBlocks(fs::path const& root) {
  std::vector<std::map<std::string, std::string, std::less<>>> blocks;
  auto text = readFile(root / "proc/cpuinfo");
  if (!text) return blocks;
  // One block is kept open for the lines to come. A blank line opens another only if the current
  // one has entries, so several blank lines in a row add no empty blocks.
  blocks.emplace_back();
  forEachLine(*text, [&](std::string_view line) {
    if (trim(line).empty()) {
      if (!blocks.back().empty()) blocks.emplace_back();
      return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // The split is at the first colon, so a value may contain colons itself. If a key repeats
    // within a block, emplace keeps the first value.
    blocks.back().emplace(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  });
  // Text that ends in a blank line leaves an open block with no entries, which would otherwise be
  // returned as a processor.
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// A count of zero means that the source listed nothing, so it becomes no answer. Larger counts
// than the result type can hold are clamped.
std::optional<int32_t> countOrNothing(size_t n) {
  if (n == 0) return std::nullopt;
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

// Digits are filled in from the right, always four and in lower case, so 0x2 gives "0002". Bits
// above the lowest 16 are dropped.
std::string hex4(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
  return s;
}

// Names of the wanted (vendor, device) pairs from a pci.ids file.
std::map<std::pair<uint64_t, uint64_t>, std::string> pciNames(fs::path const& root,
                                                              std::set<std::pair<uint64_t, uint64_t>> const& wanted) {
  std::map<std::pair<uint64_t, uint64_t>, std::string> names;
  std::optional<std::string> text = readFile(root / "usr/share/misc/pci.ids");
  if (!text) text = readFile(root / "usr/share/hwdata/pci.ids");
  if (!text || wanted.empty()) return names;
  std::optional<uint64_t> vendor;
  std::string vendorName;
  // forEachLine runs to the end of the text, so this flag makes the remaining lines be ignored.
  // The class section has indented lines too, which must not be taken for devices of the last
  // vendor.
  bool done = false;
  forEachLine(*text, [&](std::string_view line) {
    if (done || line.empty() || line[0] == '#') return;
    if (line.starts_with("C ")) {  // the device-class section follows the vendors
      done = true;
      return;
    }
    if (line[0] != '\t') {
      // A vendor line is four hex digits and a name, as in "8086  Intel Corporation". If the
      // digits do not parse, the vendor becomes empty and the device lines below it are skipped.
      vendor = parseUnsigned(line.substr(0, 4), 16);
      // The min keeps substr from throwing on a line shorter than four characters.
      vendorName = std::string(trim(line.substr(std::min<size_t>(4, line.size()))));
    } else if (vendor && line.size() > 5 && line[1] != '\t') {
      // In "\t3e92  CoffeeLake-S" the digits stand at 1 to 4 and the name follows from 5. Lines
      // with two tabs describe subsystems and do not get here.
      auto device = parseUnsigned(line.substr(1, 4), 16);
      if (device && wanted.count({*vendor, *device})) {
        names[{*vendor, *device}] = vendorName + " " + std::string(trim(line.substr(5)));
      }
    }
  });
  return names;
}

std::string unquoteOsReleaseValue(std::string_view v) {
  v = trim(v);
  // Quotes are removed only as a matching pair. Text in single quotes is taken literally; in
  // double quotes a backslash gives way to the character after it, so \" becomes a plain quote. A
  // lone backslash at the end is kept.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char q = v.front();
    v = v.substr(1, v.size() - 2);
    if (q == '\'') return std::string(v);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}

uint32_t littleEndian(std::string_view bytes, size_t at, size_t width) {
  uint32_t v = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
  // bits. The caller must make sure that at + width lies within the bytes.
  for (size_t i = 0; i < width; ++i) v |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}

// The sizes of the Memory Device structures (type 17) of the SMBIOS table,
// summed; nothing when the table cannot be read or names no module.
std::optional<uint64_t> smbiosMemoryBytes(fs::path const& root) {
  constexpr uint8_t kMemoryDevice = 17, kEndOfTable = 127;
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  const auto table = readFile(root / "sys/firmware/dmi/tables/DMI");
  if (!table) return std::nullopt;
  const std::string_view t(*table);
  uint64_t total = 0;
  size_t at = 0;
  while (at + 4 <= t.size()) {
    const auto type = static_cast<uint8_t>(t[at]);
    const auto length = static_cast<uint8_t>(t[at + 1]);
    // The length byte covers the header and the fields but not the strings. A structure that runs
    // past the end of the table stops the walk, and the modules summed so far still count.
    if (length < 4 || at + length > t.size() || type == kEndOfTable) break;
    // The size word occupies offsets 0x0C and 0x0D, so a shorter structure does not have it. The
    // extended size at 0x1C likewise needs a length of at least 0x20.
    if (type == kMemoryDevice && length >= 0x0E) {
      const uint32_t size = littleEndian(t, at + 0x0C, 2);
      if (size == 0x7FFF && length >= 0x20) {
        total += uint64_t{littleEndian(t, at + 0x1C, 4) & 0x7FFFFFFF} * kMiB;  // extended size, MiB
      } else if (size != 0 && size != 0xFFFF) {
        // The top bit selects the unit: 0x2000 is 8192 MiB, while 0x8100 is 256 KiB. The values 0
        // (empty slot) and 0xFFFF (unknown size) add nothing.
        total += (size & 0x8000) ? uint64_t{size & 0x7FFF} * 1024 : uint64_t{size} * kMiB;  // KiB or MiB
      }
    }
    // The structure's strings follow it, ended by two NUL bytes.
    const size_t strings = t.find(std::string_view("\0\0", 2), at + length);
    if (strings == std::string_view::npos) break;
    // A structure without strings is followed by two NUL bytes as well, so the next header starts
    // here in both cases.
    at = strings + 2;
  }
  // A table that names no module gives no answer, so that memoryBytes goes on to its next source.
  if (total == 0) return std::nullopt;
  return total;
}

// The memory blocks the kernel knows, online or not, times their size.
std::optional<uint64_t> memoryBlockBytes(fs::path const& root) {
  const fs::path folder = root / "sys/devices/system/memory";
  const auto text = readFile(folder / "block_size_bytes");
  // The kernel writes this size in hex without a prefix: "8000000" is 128 MiB.
  const auto blockSize = text ? parseUnsigned(*text, 16) : std::nullopt;
  if (!blockSize || *blockSize == 0) return std::nullopt;
  uint64_t blocks = 0;
  for (auto const& entry : listFolder(folder).value_or(std::vector<fs::path>{})) {
    const std::string name = entry.filename().string();
    // Only "memory" followed by a number is a block; the folder also holds files such as
    // "block_size_bytes".
    if (name.size() > 6 && name.starts_with("memory") && parseUnsigned(std::string_view(name).substr(6))) ++blocks;
  }
  // The division tests for overflow before the product is formed.
  if (blocks == 0 || blocks > UINT64_MAX / *blockSize) return std::nullopt;
  return blocks * *blockSize;
}

// MemTotal of /proc/meminfo: the memory the kernel can use.
std::optional<uint64_t> memTotalBytes(fs::path const& root) {
  auto text = readFile(root / "proc/meminfo");
  if (!text) return std::nullopt;
  std::optional<uint64_t> bytes;
  forEachLine(*text, [&](std::string_view line) {
    // The first MemTotal line with a usable number decides; later ones are ignored.
    if (bytes || !line.starts_with("MemTotal:")) return;
    std::string_view v = trim(line.substr(9));
    uint64_t scale = 1;
    if (v.ends_with("kB")) {
      v = trim(v.substr(0, v.size() - 2));
      scale = 1024;
    }
    auto n = parseUnsigned(v);
    if (n && *n <= UINT64_MAX / scale) bytes = *n * scale;
  });
  return bytes;
}

}  // namespace

std::optional<int32_t> LinuxQueries::physicalCpuCount() const {
  std::set<std::pair<std::string, std::string>> cores;
  for (auto const& block : cpuBlocks(_root)) {
    auto pkg = block.find("physical id");
    auto core = block.find("core id");
    // The set merges the hardware threads of a core: eight blocks that share four distinct pairs
    // count as four cores. Both ids are needed, since core ids repeat from one package to the
    // next.
    if (pkg != block.end() && core != block.end()) cores.emplace(pkg->second, core->second);
  }
  if (!cores.empty()) return countOrNothing(cores.size());

  for (auto const& cpu : listFolder(_root / "sys/devices/system/cpu").value_or(std::vector<fs::path>{})) {
    const std::string name = cpu.filename().string();
    // Accepts "cpu0" or "cpu12" but not neighbours such as "cpufreq".
    if (name.size() < 4 || !name.starts_with("cpu") || !parseUnsigned(std::string_view(name).substr(3))) continue;
    auto pkg = readFile(cpu / "topology/physical_package_id");
    auto core = readFile(cpu / "topology/core_id");
    if (pkg && core) cores.emplace(std::string(trim(*pkg)), std::string(trim(*core)));
  }
  return countOrNothing(cores.size());
}

std::optional<int32_t> LinuxQueries::logicalCpuCount() const {
  auto blocks = cpuBlocks(_root);
  return countOrNothing(static_cast<size_t>(
      std::count_if(blocks.begin(), blocks.end(), [](auto const& b) { return b.count("processor"); })));
}

std::optional<uint64_t> LinuxQueries::memoryBytes() const {
  if (auto bytes = smbiosMemoryBytes(_root)) return bytes;
  if (auto bytes = memoryBlockBytes(_root)) return bytes;
  // Only this source reports less than is installed, so it alone is rounded up.
  if (auto bytes = memTotalBytes(_root)) return PlausibleInstalledBytes(*bytes);
  return std::nullopt;
}

uint64_t PlausibleInstalledBytes(uint64_t usable) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // For 46 GiB, a sixteenth is 2.875 GiB, so the step doubles from 1 to 2 to 4 GiB and the result
  // is 48 GiB. For 15.5 GiB the step stays at 1 GiB, giving 16. An exact multiple of the step is
  // unchanged.
  uint64_t step = kGiB;
  while (step <= usable / 16) step <<= 1;  // the largest power of two at most usable / 8
  // Close to the top of the range the addition below would wrap around, so the value is returned
  // as it is.
  if (usable > UINT64_MAX - (step - 1)) return usable;
  return (usable + step - 1) / step * step;
}

std::optional<std::string> LinuxQueries::machineModel() const {
  auto text = readFile(_root / "sys/devices/virtual/dmi/id/product_name");
  if (!text) return std::nullopt;
  std::string model(trim(*text));
  if (model.empty()) return std::nullopt;
  return model;
}

std::optional<std::string> LinuxQueries::cpuBrand() const {
  for (auto const& block : cpuBlocks(_root)) {
    auto it = block.find("model name");
    if (it != block.end() && !it->second.empty()) return it->second;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> LinuxQueries::displayAdapters() const {
  // Bus addresses (0000:01:00.0) sort in bus order.
  auto devices = listFolder(_root / "sys/bus/pci/devices");
  // A missing folder gives no answer, whereas a readable one without display devices gives an
  // empty list.
  if (!devices) return std::nullopt;

  // A vector keeps the bus order and lists two identical cards twice; the set passed to pciNames
  // serves only for the lookup.
  std::vector<std::pair<uint64_t, uint64_t>> ids;
  for (auto const& dev : *devices) {
    auto cls = readFile(dev / "class");
    auto vendor = readFile(dev / "vendor");
    auto device = readFile(dev / "device");
    if (!cls || !vendor || !device) continue;
    auto c = parseUnsigned(*cls, 16);
    auto v = parseUnsigned(*vendor, 16);
    auto d = parseUnsigned(*device, 16);
    // The class is a 24-bit value with the base class in its top byte: 0x030200 >> 16 is 0x03,
    // while a bridge's 0x060100 gives 0x06.
    if (!c || !v || !d || (*c >> 16) != 0x03) continue;  // base class 0x03: display controller
    ids.emplace_back(*v, *d);
  }
  const auto names = pciNames(_root, {ids.begin(), ids.end()});
  std::vector<std::string> out;
  for (auto const& id : ids) {
    auto n = names.find(id);
    out.push_back(n != names.end() ? n->second : hex4(id.first) + ":" + hex4(id.second));
  }
  return out;
}

std::optional<OsRelease> LinuxQueries::osRelease() const {
  std::optional<std::string> text = readFile(_root / "etc/os-release");
  if (!text) text = readFile(_root / "usr/lib/os-release");
  if (!text) return std::nullopt;
  OsRelease rel;
  forEachLine(*text, [&](std::string_view line) {
    line = trim(line);
    // Matching from the start of the line keeps PRETTY_NAME= from being taken for NAME=. If a key
    // appears twice, the last one wins.
    if (line.starts_with("NAME=")) rel.name = unquoteOsReleaseValue(line.substr(5));
    if (line.starts_with("VERSION_ID=")) rel.version = unquoteOsReleaseValue(line.substr(11));
  });
  // A readable file without these keys still gives a result, with the fields left empty.
  return rel;
}

}  // namespace vtplatform::system
