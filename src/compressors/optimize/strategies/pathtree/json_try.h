// Early returns that turn a reader error into the strategy's error.
#pragma once

#include "compressors/optimize/shared/json_reader.h"
#include "compressors/result.h"

// Binds `lhs` to the value of a reader call, or returns its error converted.
#define PT_JSON_ASSIGN(lhs, expr) PT_JSON_ASSIGN_(ZELTO_CAT(pt_json_, __LINE__), lhs, expr)
#define PT_JSON_ASSIGN_(tmp, lhs, expr)                                   \
  auto tmp = (expr);                                                      \
  if (!tmp.has_value()) return json_error_to_optimize_error(tmp.error()); \
  lhs = std::move(tmp).value()

// Runs a reader call for its effect, or returns its error converted.
#define PT_JSON_TRY(expr)                                                                  \
  do {                                                                                     \
    auto pt_json_r_ = (expr);                                                              \
    if (!pt_json_r_.has_value()) return json_error_to_optimize_error(pt_json_r_.error()); \
  } while (0)
