#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <variant>

#include "hosts/session/replay.h"

namespace kv::testing {

// The keys of a replay script that a test wrote itself; a script that does not parse fails it.
inline KeyStream Script(std::string_view text) {
  auto parsed = ParseReplay(text);
  if (const auto* error = std::get_if<ReplayError>(&parsed)) {
    ADD_FAILURE() << "line " << error->line << ": " << error->message;
    return {};
  }
  return std::get<KeyStream>(std::move(parsed));
}

}  // namespace kv::testing
