// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/session.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/application_links.h"
#include "app/presets.h"

// Keeps an undo history of session values and applies presets to them. AddToHistory stores an
// entry or merges it into the current one, and DoHistory copies a stored snapshot back into the
// live values, which are reached through the application links. m_current is the index of the
// present entry, with -1 standing for the initial state before the first.
VT_NAMESPACE_BEGIN

namespace {

std::atomic<CHistory::Clock> gClock{nullptr};

int64_t nowMs() {
  if (CHistory::Clock clock = gClock.load()) return clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The restore filter: bit 0x10 set, or none of the bits of 0x10FFEF.
bool restorable(uint32_t flags) { return (flags & 0x10u) != 0 || (flags & 0x10FFEFu) == 0; }

void writeInto(CValueDataList& snapshot, CValueData const& value) {
  if (CValueData* held = snapshot.FindValue(value.GetId()))
    held->AssignValueData(value);
  else
    snapshot.push_back(value);
}

}  // namespace

void CHistory::SetClock(Clock clock) { gClock.store(clock); }

CValueList* CHistory::sessionValues() const {
  auto* getSession = ApplicationLinks().getSession;
  if (!m_app || !getSession) return nullptr;
  CSession* session = getSession(m_app);
  return session ? session->GetCurrent() : nullptr;
}

// Removes n entries from the newest end, or all for -1; other values are clamped. The result is
// one lower when the current entry was among those removed: with five entries and n = 2 it is 3 if
// m_current is 1, but 2 if m_current was 4.
int32_t CHistory::ClearHistory(int n) {
  const auto size = static_cast<int>(m_entries.size());
  const int remove = n == -1 ? size : std::clamp(n, 0, size);
  m_entries.resize(static_cast<size_t>(size - remove));
  const auto remaining = static_cast<int32_t>(m_entries.size());
  bool moved = false;
  if (m_current >= remaining) {
    m_current = remaining - 1;
    moved = true;
  }
  return remaining - (moved ? 1 : 0);
}

void CHistory::AddToHistory(CHistoryEntry* entry) {
  if (!entry) return;
  // Drops the entries after the current one, which a new change makes unreachable: with five
  // entries and m_current 2, 5 - 2 - 1 = 2 go.
  ClearHistory(static_cast<int>(m_entries.size()) - m_current - 1);
  const int64_t now = nowMs();
  if (!m_entries.empty() && m_current != -1) {
    CHistoryEntry& c = m_entries[static_cast<size_t>(m_current)];
    if (now - c.m_time <= kMergeWindowMs) {
      for (CHistoryValueData const& d : entry->m_changes) {
        auto same = std::find_if(c.m_changes.begin(), c.m_changes.end(),
                                 [&](CHistoryValueData const& e) { return e.GetId() == d.GetId(); });
        if (same != c.m_changes.end())
          same->SetInt(d.GetInt());
        else
          c.m_changes.push_back(d);
      }
      // Each merge restarts the window, so a steady run of edits with short gaps becomes one undo
      // step.
      c.m_time = now;
      c.m_snapshot.AssignValues(entry->m_snapshot);
      return;
    }
  }
  entry->m_time = now;
  m_entries.push_back(*entry);
  m_current = static_cast<int32_t>(m_entries.size()) - 1;
}

bool CHistory::DoHistory(int i) {
  const auto size = static_cast<int>(m_entries.size());
  if (m_entries.empty() || i < -1 || i >= size || i == m_current) return false;
  CValueList* current = sessionValues();
  if (!current) return false;
  CValueDataList const& snapshot =
      i == -1 ? m_initial : m_entries[static_cast<size_t>(i)].m_snapshot;
  for (CValue& v : *current) {
    if (!restorable(v.GetFlags())) continue;
    // A value the snapshot lacks keeps its present setting.
    if (CValueData const* saved = snapshot.FindValue(v.GetId())) v.AssignValueData(*saved);
  }
  m_current = i;
  return true;
}

// Writes the live value into all snapshots, the initial one included, so that stepping through the
// history no longer changes it.
void CHistory::ApplyValueToHistory(long long identifier) {
  CValueList* current = sessionValues();
  CValue const* value = current ? current->FindValue(identifier) : nullptr;
  if (!value) return;
  const CValueData data(static_cast<CValueData const&>(*value));
  for (CHistoryEntry& e : m_entries) writeInto(e.m_snapshot, data);
  writeInto(m_initial, data);
}

void CHistory::AssignFrom(CHistory const& other) {
  if (&other != this) {
    m_entries = other.m_entries;
    m_initial.AssignValues(other.m_initial);
  }
  m_current = other.m_current;
  m_app = other.m_app;
  m_initial.SetId(other.m_initial.GetId());
}

// random() yields 31 bits, so the ID lies between 0 and 32767 and can repeat.
CPreview::CPreview() { SetId(::random() >> 16); }

// The applyPreset link goes first; if it is unset or declines, values are copied by ID, and those
// the preset lacks stay as they are. False means only that no preset was found.
bool CSession::SelectPreset(long long identifier) {
  CApplicationLinks const& links = ApplicationLinks();
  CPreset* preset = (m_app && links.findPreset) ? links.findPreset(m_app, identifier) : nullptr;
  if (!preset) return false;
  if (links.applyPreset && links.applyPreset(m_app, preset)) return true;
  for (CValue& v : m_current)
    if (CValueData const* saved = preset->FindValue(v.GetId())) v.AssignValueData(*saved);
  return true;
}

VT_NAMESPACE_END
