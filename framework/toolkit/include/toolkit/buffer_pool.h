// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The installer build's pooled buffers: blocks of bytes made by an
// allocator and held in records that remember it, and collections that
// keep the records they made so that they can be released one by one or
// all at once. The drawing context's colour-transform scratch buffer is a
// record of the process-wide collection.
//
// A collection's destructor only empties its list: blocks still registered
// then are not freed (the process-wide collection goes at exit). The
// collections are guarded by a mutex of their own.

#include <mutex>
#include <vector>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

class CBufferAllocator;

struct CBufferData {
  CBufferAllocator* allocator = nullptr;
  int size = 0;
  void* data = nullptr;
  void Set(CBufferAllocator* owner, void* block, int bytes) {
    allocator = owner;
    data = block;
    size = bytes;
  }
};

class CBufferAllocator {
 public:
  virtual ~CBufferAllocator() = default;
  // A block of `size` bytes, or null.
  virtual void* AllocateData(int size) = 0;
  virtual void FreeData(void* data) = 0;
  // A new record for a new block; null when no block could be had.
  CBufferData* Allocate(int size);
  // Frees the record's block (when it has one) and deletes the record.
  void Free(CBufferData* buffer);
};

// Blocks from the free store; a negative size, or one that cannot be had,
// gives null (never an exception).
class CBufferAllocatorGeneral : public CBufferAllocator {
 public:
  void* AllocateData(int size) override;
  void FreeData(void* data) override;
};

class CBufferCollection : public CBufferAllocatorGeneral {
 public:
  CBufferCollection() = default;
  CBufferCollection(CBufferCollection const&) = delete;
  CBufferCollection& operator=(CBufferCollection const&) = delete;
  ~CBufferCollection() override;

  // A new record, kept in the list; null when no block could be had.
  CBufferData* CreateBuffer(int size);
  // Frees a record of this collection and its block; any other changes nothing.
  void ReleaseBuffer(CBufferData* buffer);
  void ReleaseAll();
  bool Holds(CBufferData const* buffer) const;
  size_t Count() const;

  static CBufferCollection globalCollection;
  static CBufferData* CreateGlobalBuffer(int size);
  static void ReleaseGlobalBuffer(CBufferData* buffer);

 private:
  mutable std::mutex _mutex;
  std::vector<CBufferData*> _buffers;  // in creation order
};

// Makes buffers in the process-wide collection and remembers whether the
// last one failed (no block, or an empty one); OnException may handle it.
class CBufferHandler {
 public:
  virtual ~CBufferHandler() = default;
  // Whether a failed allocation was handled; when not, IsFailed is set.
  virtual bool OnException() { return false; }
  bool IsFailed() const { return failed; }
  void ClearException() { failed = false; }
  CBufferData* CreateBuffer(int size);

 protected:
  bool failed = false;
};

VT_NAMESPACE_END
