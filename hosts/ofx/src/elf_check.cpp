// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ofxhost/host.h"

namespace ofxhost {

namespace {

#if defined(__x86_64__)
// Checks that a shared object is complete and built for this machine before host.cpp hands it to
// dlopen. The loader maps segments from the file, and touching a mapped page past the end of a
// cut-off file kills the process with a signal, whereas a HostError can be caught.
// checkLoadableBundle runs checkLoadableElf on the plug-in binary and then on the libraries beside
// it; the first fault throws.
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "no ELF machine number for this architecture"
#endif

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly size bytes or returns false. pread may return fewer bytes than asked, so it loops,
// and a return of 0 is the end of the file.
bool readAt(int fd, void* into, size_t size, off_t offset) {
  auto* p = static_cast<unsigned char*>(into);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Whether [offset, offset + size) lies within a file of `fileSize` bytes.
bool within(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Written as a subtraction so that no sum can overflow. With a 100 byte file, offset 90 and size
  // 20, the test 20 <= 10 fails.
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

void checkLoadableElf(std::filesystem::path const& binary) {
  // Throws, so the code after each refuse call can rely on the check before it, and Fd still
  // closes the file.
  auto refuse = [&](std::string const& why) {
    throw HostError("cannot load '" + binary.string() + "': " + why, kOfxStatErrFormat);
  };
  Fd f{::open(binary.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) refuse(std::strerror(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) refuse("not a regular file");
  const auto fileSize = static_cast<uint64_t>(st.st_size);

  Elf64_Ehdr eh{};
  if (fileSize < sizeof eh || !readAt(f.fd, &eh, sizeof eh, 0))
    refuse("the file is too short for an ELF header (" + std::to_string(fileSize) + " bytes)");
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) refuse("not an ELF shared object");
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != kMachine)
    refuse("the shared object is built for another machine");
  if (eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_version != EV_CURRENT) refuse("unknown ELF version");
  if (eh.e_type != ET_DYN) refuse("not a shared object (ELF type " + std::to_string(eh.e_type) + ")");
  // PN_XNUM means the real count is kept elsewhere, so e_phnum could not size the table.
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
    refuse("the ELF program header table is malformed");
  const uint64_t tableSize = uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr);
  if (!within(eh.e_phoff, tableSize, fileSize))
    refuse("the file is truncated: its program headers end past its " + std::to_string(fileSize) + " bytes");

  std::vector<Elf64_Phdr> headers(eh.e_phnum);
  if (!readAt(f.fd, headers.data(), tableSize, static_cast<off_t>(eh.e_phoff)))
    refuse("cannot read the ELF program headers");
  bool loadable = false;
  for (size_t i = 0; i < headers.size(); ++i) {
    Elf64_Phdr const& ph = headers[i];
    // The other fields of an unused entry have no meaning.
    if (ph.p_type == PT_NULL) continue;
    if (!within(ph.p_offset, ph.p_filesz, fileSize))
      refuse("the file is truncated: segment " + std::to_string(i) + " ends at byte " +
             std::to_string(ph.p_offset + ph.p_filesz) + " of " + std::to_string(fileSize));
    if (ph.p_type == PT_LOAD) {
      if (ph.p_filesz > ph.p_memsz) refuse("segment " + std::to_string(i) + " is larger in the file than in memory");
      loadable = true;
    }
  }
  if (!loadable) refuse("the shared object has no loadable segment");
}

void checkLoadableBundle(std::filesystem::path const& binary) {
  checkLoadableElf(binary);
  std::error_code ec;
  std::vector<std::filesystem::path> libraries;
  for (auto const& entry : std::filesystem::directory_iterator(binary.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // Matches "libx.so" and "libx.so.2".
    const bool library =
        name.find(".so.") != std::string::npos || (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0);
    if (library && entry.path().filename() != binary.filename()) libraries.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the first reported fault repeatable.
  std::sort(libraries.begin(), libraries.end());
  for (auto const& library : libraries) checkLoadableElf(library);
}

}  // namespace ofxhost
