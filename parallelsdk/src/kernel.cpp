// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/kernel.h"

#include <fmt/format.h>

#include "parallelsdk/report.h"

namespace VT_PSDK_NS {
namespace {

// Builds the queue of kernel calls and keeps the images they share. A name has to be declared
// through registerName before add can resolve it by hash to its registered name; arguments are
// then chained onto the returned entry with param. Errors in add and param do not stop the chain:
// they set _failed on the kernel, and the CPU kernel's run looks for a recorded failure before it
// executes anything, so one bad call refuses the whole queue.
constexpr std::string_view kBase = "parallelsdk2.base";

}  // namespace

bool viewFitsImage(const xImage::Descr& descr, std::string_view source, std::string_view function,
                   bool hostBytes) noexcept {
  // An image that has gone is reported when the queue is scheduled.
  const auto image = descr.image.lock();
  if (!image) return true;
  // Without memory (for the host: without a host address) every row of the
  // view is null, and a kernel that needs one finds none.
  const auto& buffer = image->buffer();
  if (!buffer || (hostBytes && buffer->data() == nullptr)) return true;
  // This judges the memory the image has now. The CPU kernel asks again while scheduling, since
  // the image can be set up anew between queueing and running.
  return diag::check(common::viewInside(descr.dims, buffer->size()),
                     {source, function, "viewInside(dims, allocation)", "View reaches past the image's memory",
                      diag::Severity::refusal});
}

xKernel::Entry& xKernel::add(const std::string& name) {
  try {
    const std::uint64_t realhash = func::fnv1a64(name);
    const auto found = _names.find(realhash);
    std::string fake;
    if (!diag::check(found != _names.end(),
                     {kBase, "add", "_names.count(realhash) > 0", "Function is not declared"})) {
      _failed = true;
    } else {
      fake = found->second;
      if (!diag::check(verify(fake), {kBase, "add", "verify(fake)", "Invalid function name"})) {
        _failed = true;
        fake.clear();
      }
    }
    // The entry is queued even if the name was refused, so that chained param calls have a target;
    // its registered name is then empty. Indices count up from 0 in the order of the add calls.
    const std::uint64_t index = _entries.size();
    Entry& entry = _entries[index];
    entry.registeredName = std::move(fake);
    entry.kernelName = name;
    entry.owner = this;
    return entry;
  } catch (...) {
    _failed = true;
    // The sink stands outside _entries and so is never run. It is emptied each time so that
    // arguments of an earlier failed chain do not pile up, and it keeps an owner so that param can
    // still record failures.
    _sink = Entry{};
    _sink.owner = this;
    return _sink;
  }
}

xKernel::Entry& xKernel::Entry::param(std::shared_ptr<xImage> image, bool readOnly) {
  // A null image still takes an argument slot, which keeps later arguments in position; its
  // expired handle is refused when the CPU kernel schedules the entry.
  if (!image) return param(xImage::Descr{}, readOnly);
  return param(xImage::Descr{image, image->dims()}, readOnly);
}

xKernel::Entry& xKernel::Entry::param(xImage::Descr descr, bool readOnly) {
  // A flipped view addresses stored rows totalRows - 1 - (r + yOffset); one
  // whose rows and offset do not fit its total rows would address memory in
  // front of the image.
  if (!diag::check(common::flippedViewFits(descr.dims),
                   {kBase, "param", "rows + yOffset <= totalRows",
                    "Flipped view does not fit its total rows", diag::Severity::refusal})) {
    if (owner != nullptr) owner->_failed = true;
  } else if (!viewFitsImage(descr)) {
    if (owner != nullptr) owner->_failed = true;
  }
  try {
    // The argument is appended even after a refusal, as _failed already keeps the queue from
    // running.
    arguments.emplace_back(readOnly, std::move(descr));
  } catch (...) {
    if (owner != nullptr) owner->_failed = true;
  }
  return *this;
}

xKernel::Entry& xKernel::Entry::param(std::weak_ptr<xBuffer> buffer, bool readOnly) {
  try {
    arguments.emplace_back(readOnly, std::move(buffer));
  } catch (...) {
    if (owner != nullptr) owner->_failed = true;
  }
  return *this;
}

xKernel::Entry& xKernel::Entry::param(const std::vector<std::uint8_t>& bytes) {
  try {
    arguments.emplace_back(false, bytes);
  } catch (...) {
    if (owner != nullptr) owner->_failed = true;
  }
  return *this;
}

std::weak_ptr<xBuffer> xKernel::buffer(std::size_t size) {
  return _keepBuffer([&](const xDevice& d) { return d.createBuffer(size, false); });
}

std::shared_ptr<xImage> xKernel::_image(bool zero, const std::string& name, const common::Dimensions& dims) {
  try {
    // The name alone decides: an image already stored is returned as it is, with dims ignored and
    // no new zeroing.
    if (const auto found = _namedImages.find(name); found != _namedImages.end()) return found->second;
    const auto device = _device.lock();
    if (!device) return nullptr;
    std::shared_ptr<xImage> image(device->createImage(dims));
    _namedImages.emplace(name, image);
    if (zero && image) image->zero();
    return image;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<xImage> xKernel::makeTempImage(int key, const common::Dimensions& dims) {
  try {
    // Key 3 becomes "temp_3", so repeated calls with one key share an image, and the dims of the
    // call that created it hold.
    return _image(false, fmt::format("temp_{}", key), dims);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<xImage> xKernel::makeImage() { return _image(false, "image_e", common::Dimensions{}); }

std::shared_ptr<xImage> xKernel::keep(std::shared_ptr<xImage> image) {
  try {
    // The number is one above the current map size, named and temporary images included: with two
    // images stored, the next key is "keep_3".
    const auto stored = _namedImages.try_emplace(fmt::format("keep_{}", _namedImages.size() + 1), std::move(image));
    return stored.first->second;
  } catch (...) {
    return nullptr;
  }
}

std::string_view xKernel::registerName(std::uint64_t realhash, std::string_view fake) {
  const auto found = _names.find(realhash);
  // Declaring the same pair again is harmless. The check fails only when an entry was found, so
  // the erase below has a valid iterator.
  if (!diag::check(found == _names.end() || found->second == fake,
                   {kBase, "registerName", "_names.count(realhash) == 0 || _names.at(realhash) == fake",
                    "Another function was declared"})) {
    // Neither name may resolve to the other's kernel: both become unknown.
    _names.erase(found);
    return fake;
  }
  try {
    // If memory runs out here, a new hash stays undeclared, and add later refuses the name.
    _names[realhash] = std::string(fake);
  } catch (...) {
  }
  return fake;
}

}  // namespace VT_PSDK_NS
