// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/buffer_pool.h"

#include <algorithm>
#include <new>

// Hands out memory blocks paired with small records and keeps a mutex-guarded list of the live
// ones. A request goes from the handler to one shared collection, which allocates first and then
// lists the record; a release takes the record off the list before freeing it. Records must go
// back to the collection that made them, since a collection ignores pointers it does not list.
VT_NAMESPACE_BEGIN

CBufferData* CBufferAllocator::Allocate(int size) {
  void* block = AllocateData(size);
  if (!block) return nullptr;
  auto* record = new (std::nothrow) CBufferData;
  if (!record) {
    // Without a record nobody could reach the block, so it is given back before failing.
    FreeData(block);
    return nullptr;
  }
  record->Set(this, block, size);
  return record;
}

void CBufferAllocator::Free(CBufferData* buffer) {
  if (!buffer) return;
  if (buffer->data) FreeData(buffer->data);
  delete buffer;
}

void* CBufferAllocatorGeneral::AllocateData(int size) {
  // Tested before the cast, which would turn -1 into the largest size_t. Zero passes.
  if (size < 0) return nullptr;
  return new (std::nothrow) unsigned char[static_cast<size_t>(size)];
}

void CBufferAllocatorGeneral::FreeData(void* data) { delete[] static_cast<unsigned char*>(data); }

CBufferCollection CBufferCollection::globalCollection;

CBufferCollection::~CBufferCollection() {
  std::lock_guard lock(_mutex);
  _buffers.clear();
}

CBufferData* CBufferCollection::CreateBuffer(int size) {
  CBufferData* record = Allocate(size);
  if (!record) return nullptr;
  std::lock_guard lock(_mutex);
  _buffers.push_back(record);
  return record;
}

void CBufferCollection::ReleaseBuffer(CBufferData* buffer) {
  if (!buffer) return;
  {
    std::lock_guard lock(_mutex);
    auto it = std::find(_buffers.begin(), _buffers.end(), buffer);
    // Being listed is what permits the free, so a pointer that has already been taken off the list
    // stops here.
    if (it == _buffers.end()) return;
    _buffers.erase(it);
  }
  Free(buffer);
}

void CBufferCollection::ReleaseAll() {
  std::vector<CBufferData*> all;
  {
    std::lock_guard lock(_mutex);
    all.swap(_buffers);
  }
  for (CBufferData* b : all) Free(b);
}

bool CBufferCollection::Holds(CBufferData const* buffer) const {
  std::lock_guard lock(_mutex);
  return std::find(_buffers.begin(), _buffers.end(), buffer) != _buffers.end();
}

size_t CBufferCollection::Count() const {
  std::lock_guard lock(_mutex);
  return _buffers.size();
}

CBufferData* CBufferCollection::CreateGlobalBuffer(int size) { return globalCollection.CreateBuffer(size); }

void CBufferCollection::ReleaseGlobalBuffer(CBufferData* buffer) { globalCollection.ReleaseBuffer(buffer); }

CBufferData* CBufferHandler::CreateBuffer(int size) {
  failed = false;
  CBufferData* record = CBufferCollection::CreateGlobalBuffer(size);
  if (record && record->size != 0) return record;
  // Reached for a null or a zero-size record. Nothing is retried, and a zero-size record is still
  // returned.
  if (!OnException()) failed = true;
  return record;
}

VT_NAMESPACE_END
