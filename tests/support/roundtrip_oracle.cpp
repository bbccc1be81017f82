#include "roundtrip_oracle.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "compressors/optimize/shared/json_reader.h"

namespace zelto::oracle {

namespace {

bool is_json_strategy(std::string_view name) {
  return name == "path_tree" || name == "temporal" || name == "columnar";
}

bool add_name(ReorderRules& rules, std::string_view name) {
  if (name == "path_tree") {
    rules.records = true;
    rules.members = true;
  } else if (name == "columnar") {
    rules.members = true;
  } else if (name != "temporal" && name != "static_dict") {
    return false;
  }
  rules.json_rewritten = rules.json_rewritten || is_json_strategy(name);
  return true;
}

// Decoded text in one fixed escaping, so that two strings compare equal exactly when
// their decoded texts do, whatever escapes the documents used.
void append_quoted(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// One open array or object of the walk. Where its children may come back in another
// order they are collected and sorted at the end; otherwise written in order.
struct Frame {
  bool object = false;
  bool collect = false;
  bool all_objects = true;  // arrays: every element so far is an object
  std::string text;         // "[a,b" or "{"k":v" when written in order
  std::vector<std::string> items;
  std::string key;  // objects: the quoted key of the member being read

  void add(std::string value, bool value_is_object) {
    all_objects = all_objects && value_is_object;
    std::string item = object ? key + ':' + value : std::move(value);
    if (collect) {
      items.push_back(std::move(item));
      return;
    }
    if (text.size() > 1) text += ',';
    text += item;
  }

  std::string finish(bool sort_arrays) {
    if (!collect) return std::move(text) + (object ? '}' : ']');
    // An array of objects only when every element was one; any other array keeps its order.
    if (object || (sort_arrays && all_objects)) std::sort(items.begin(), items.end());
    std::string out(1, object ? '{' : '[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      out += items[i];
    }
    out += object ? '}' : ']';
    return out;
  }
};

struct Canonical {
  size_t start = 0;  // offset of the first value's first byte
  size_t end = 0;    // offset just after it
  std::string text;
};

// The first top-level value as compact JSON text in the comparison's terms; no
// recursion, so any nesting the reader accepts is compared.
Result<Canonical, std::string> canonical(std::string_view doc, const ReorderRules& rules) {
  auto fail = [](const JsonError& e) { return Result<Canonical, std::string>(e.to_string()); };
  JsonReader r(doc);
  auto first = r.peek();
  if (!first.has_value()) return fail(first.error());
  Canonical c;
  c.start = r.current_index();
  std::vector<Frame> stack;
  Peek next = first.value();
  for (;;) {
    std::string value;
    bool value_is_object = false;
    if (next == '{') {
      auto k = r.known_object();
      if (!k.has_value()) return fail(k.error());
      if (k.value().has_value()) {
        Frame f;
        f.object = true;
        f.collect = rules.members;
        f.text = "{";
        append_quoted(f.key, *k.value());
        stack.push_back(std::move(f));
        auto v = r.peek();
        if (!v.has_value()) return fail(v.error());
        next = v.value();
        continue;
      }
      value = "{}";
      value_is_object = true;
    } else if (next == '[') {
      auto e = r.known_array();
      if (!e.has_value()) return fail(e.error());
      if (e.value().has_value()) {
        Frame f;
        f.collect = rules.records;
        f.text = "[";
        stack.push_back(std::move(f));
        next = *e.value();
        continue;
      }
      value = "[]";
    } else if (next == '"') {
      auto s = r.next_str();
      if (!s.has_value()) return fail(s.error());
      append_quoted(value, s.value());
    } else if (next == '-' || (next >= '0' && next <= '9')) {
      auto n = r.next_number_bytes();
      if (!n.has_value()) return fail(n.error());
      value = n.value();
    } else {
      // true, false, null, or a byte that starts no value (the skip reports it).
      const size_t at = r.current_index();
      auto s = r.known_skip();
      if (!s.has_value()) return fail(s.error());
      value = r.slice_to_current(at);
    }

    // Hand the value to its container; close every container it completes.
    for (;;) {
      if (stack.empty()) {
        c.end = r.current_index();
        c.text = std::move(value);
        return c;
      }
      Frame& f = stack.back();
      f.add(std::move(value), value_is_object);
      if (f.object) {
        auto k = r.next_key();
        if (!k.has_value()) return fail(k.error());
        if (k.value().has_value()) {
          f.key.clear();
          append_quoted(f.key, *k.value());
          auto v = r.peek();
          if (!v.has_value()) return fail(v.error());
          next = v.value();
          break;
        }
      } else {
        auto e = r.array_step();
        if (!e.has_value()) return fail(e.error());
        if (e.value().has_value()) {
          next = *e.value();
          break;
        }
      }
      value_is_object = f.object;
      value = f.finish(rules.records);
      stack.pop_back();
    }
  }
}

bool only_whitespace(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return is_json_whitespace(static_cast<uint8_t>(ch)); });
}

size_t first_difference(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// A short window of `s` around `at`, for a reason a person can read.
std::string excerpt(std::string_view s, size_t at) {
  const size_t from = at > 24 ? at - 24 : 0;
  std::string out = from ? "..." : "";
  out += s.substr(from, 64);
  if (from + 64 < s.size()) out += "...";
  return out;
}

Verdict differ(std::string reason) { return Verdict{false, std::move(reason)}; }

}  // namespace

std::optional<ReorderRules> rules_for(const std::vector<std::string>& applied) {
  ReorderRules rules;
  for (const auto& name : applied) {
    if (!add_name(rules, name)) return std::nullopt;
  }
  return rules;
}

std::optional<ReorderRules> rules_for(std::string_view comma_separated) {
  ReorderRules rules;
  while (!comma_separated.empty()) {
    const size_t comma = comma_separated.find(',');
    if (!add_name(rules, comma_separated.substr(0, comma))) return std::nullopt;
    if (comma == std::string_view::npos) break;
    comma_separated.remove_prefix(comma + 1);
    if (comma_separated.empty()) return std::nullopt;  // a trailing comma names nothing
  }
  return rules;
}

Verdict compare_round_trip(std::string_view original, std::string_view restored, const ReorderRules& rules) {
  if (!rules.json_rewritten) {
    if (original == restored) return {true, {}};
    const size_t at = first_difference(original, restored);
    return differ("bytes differ at offset " + std::to_string(at) + " (sizes " + std::to_string(original.size()) +
                  " and " + std::to_string(restored.size()) + ")");
  }
  auto a = canonical(original, rules);
  if (!a.has_value()) return differ("the original's first value does not read: " + a.error());
  auto b = canonical(restored, rules);
  if (!b.has_value()) return differ("the restored first value does not read: " + b.error());
  const Canonical& ca = a.value();
  const Canonical& cb = b.value();
  if (ca.text != cb.text) {
    const size_t at = first_difference(ca.text, cb.text);
    return differ("first values differ: original " + excerpt(ca.text, at) + " restored " + excerpt(cb.text, at));
  }
  const std::string_view lead_a = original.substr(0, ca.start);
  const std::string_view lead_b = restored.substr(0, cb.start);
  if (lead_b != lead_a && !lead_b.empty()) return differ("whitespace before the first value changed");
  const std::string_view rest_a = original.substr(ca.end);
  const std::string_view rest_b = restored.substr(cb.end);
  if (rest_b != rest_a && !(rest_b.empty() && only_whitespace(rest_a))) {
    const size_t at = first_difference(rest_a, rest_b);
    return differ("text after the first value differs at its byte " + std::to_string(at) + ": original " +
                  excerpt(rest_a, at) + " restored " + excerpt(rest_b, at));
  }
  return {true, {}};
}

}  // namespace zelto::oracle

extern "C" int zelto_oracle_compare(const char* original, size_t original_size, const char* restored,
                                    size_t restored_size, const char* applied, char* reason, size_t reason_size) {
  using namespace zelto::oracle;
  auto rules = rules_for(std::string_view(applied ? applied : ""));
  Verdict v;
  if (!rules) {
    v.reason = std::string("unknown strategy in \"") + (applied ? applied : "") + "\"";
  } else {
    v = compare_round_trip(std::string_view(original, original_size), std::string_view(restored, restored_size),
                           *rules);
  }
  if (reason && reason_size) {
    const size_t n = std::min(v.reason.size(), reason_size - 1);
    std::memcpy(reason, v.reason.data(), n);
    reason[n] = '\0';
  }
  if (!rules) return -1;
  return v.same ? 1 : 0;
}
