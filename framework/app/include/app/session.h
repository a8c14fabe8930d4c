// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The working state of a filter session: current values, the values they
// started from, a default, an undo history with a 500 ms merge window, and
// named previews.
//
// History operations that restore values work on the current list of the
// application's session (application_links.h); without an application they
// answer false and change nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/namespace.h"
#include "foundation/value.h"

VT_NAMESPACE_BEGIN

class CApplication;
class CPreset;

class CHistoryValueData : public CValueData {
public:
  CHistoryValueData() = default;
  explicit CHistoryValueData(CValueData const& data) : CValueData(data) {}

  uint32_t m_extra = 0;
  std::wstring m_text1;
  std::wstring m_text2;
};

class CHistoryEntry {
public:
  std::vector<CHistoryValueData> m_changes;
  // Creation or last-merge time, milliseconds since the Unix epoch.
  int64_t m_time = 0;
  // The values after this step.
  CValueDataList m_snapshot;
};

class CHistory {
public:
  // Entries closer than this (inclusive) merge into one.
  static constexpr int64_t kMergeWindowMs = 500;

  CHistory() = default;
  CHistory(CHistory const&) = default;
  CHistory& operator=(CHistory const&) = default;
  virtual ~CHistory() = default;

  virtual CApplication* GetApplication() const { return m_app; }
  virtual void SetApplication(CApplication* app) { m_app = app; }

  // Stores a copy of the entry, or merges it into the current one; drops
  // the redo tail first. The entry's time is set to now.
  void AddToHistory(CHistoryEntry* entry);
  // -1 removes every entry, n the last n. Answers the new entry count, less
  // one when the current index had to move.
  int32_t ClearHistory(int n);
  // Restores snapshot i (-1: the initial one) into the session's current
  // values; false, nothing changed, for an empty history, an index out of
  // range, the current index, or no session to restore into.
  bool DoHistory(int i);
  bool UndoHistory(int n) { return DoHistory(m_current - n); }
  bool RedoHistory(int n) { return DoHistory(m_current + n); }
  bool CanUndo() const { return m_current != -1; }
  bool CanRedo() const { return m_current != static_cast<int32_t>(m_entries.size()) - 1; }
  // Writes the session's present value into every snapshot.
  void ApplyValueToHistory(long long identifier);

  // Copies as the session's SetHistory does.
  void AssignFrom(CHistory const& other);

  std::vector<CHistoryEntry> const& GetEntries() const { return m_entries; }
  int32_t GetCurrentIndex() const { return m_current; }
  CValueDataList& GetInitialSnapshot() { return m_initial; }
  CValueDataList const& GetInitialSnapshot() const { return m_initial; }

  // Test seam: the millisecond clock (null restores the system clock).
  using Clock = int64_t (*)();
  static void SetClock(Clock clock);

private:
  CValueList* sessionValues() const;

  std::vector<CHistoryEntry> m_entries;
  CApplication* m_app = nullptr;
  int32_t m_current = -1;
  CValueDataList m_initial;
};

class CPreview : public CValueDataList {
public:
  // The identifier is random() >> 16 (0..32767).
  CPreview();

  virtual const wchar_t* GetName() const { return m_name.c_str(); }
  virtual void SetName(const wchar_t* name) { m_name = name ? name : L""; }
  virtual void SetName(std::wstring& name) { m_name = name; }
  virtual CHistory* GetHistory() { return &m_history; }
  virtual void SetHistory(CHistory& history) { m_history.AssignFrom(history); }

private:
  std::wstring m_name;
  CHistory m_history;
};

class CSession {
public:
  CSession() = default;
  CSession(CSession const&) = default;
  CSession& operator=(CSession const&) = default;
  virtual ~CSession() = default;

  virtual CApplication* GetApplication() const { return m_app; }
  virtual void SetApplication(CApplication* app) { m_app = app; }
  virtual bool IsHistoryGroupped() const { return m_historyGrouped; }
  virtual void SetHistoryGroupped(bool grouped) { m_historyGrouped = grouped; }
  virtual CValueData* GetDefault() { return &m_default; }
  virtual void SetDefault(CValueData& value) { m_default.AssignValueData(value); }
  virtual CValueList* GetCurrent() { return &m_current; }
  virtual void SetCurrent(CValueList& values) {
    if (&values != &m_current) m_current = values;
  }
  virtual CValueDataList* GetInitial() { return &m_initial; }
  virtual void SetInitial(CValueDataList& values) {
    m_initial.AssignValues(values);
    m_initial.SetId(values.GetId());
  }
  virtual CHistory* GetHistory() { return &m_history; }
  virtual void SetHistory(CHistory& history) { m_history.AssignFrom(history); }

  void LoadHistory() {}
  void LoadBracketing() {}
  void SaveLastUsed() {}
  void LoadLastUsed() {}
  // Applies the application's preset with that identifier: through the
  // function object when there is one, else by copying the preset's values
  // into the current ones (values it lacks keep theirs). False when the
  // application has no such preset.
  bool SelectPreset(long long identifier);

private:
  CApplication* m_app = nullptr;
  bool m_historyGrouped = false;
  CValueData m_default;
  CValueList m_current;
  CValueDataList m_initial;
  CHistory m_history;
};

VT_NAMESPACE_END
