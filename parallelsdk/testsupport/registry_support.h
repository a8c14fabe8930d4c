// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Checks of a build's kernel registry against its table of kernel names,
// typed out by the test: row k is registered as "func_<k>".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kt {

// The registered name of row k.
std::string registeredName(std::size_t k);

// Fills the registry, then: every name of the table reaches the registered
// name of its row, no two names share a hash, and the registry holds no
// other name.
void expectEveryNameAtItsRow(std::span<const char* const> golden);

// Rows first ... end of the table hold a CPU body, except the free rows
// (first and last included), which hold none.
void expectBodiesFrom(std::span<const char* const> golden, std::size_t first,
                      std::optional<std::pair<std::size_t, std::size_t>> freeRows = std::nullopt);

// A further fill leaves the names and the bodies as they are.
void expectRefillChangesNothing();

}  // namespace kt
