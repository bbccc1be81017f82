#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compressors/optimize/container.h"
#include "compressors/optimize/strategy.h"

using namespace zelto;

namespace {

using CompressFn = std::function<Result<std::optional<Bytes>, OptimizeError>(ByteView)>;
using DecompressFn = std::function<Result<Bytes, OptimizeError>(ByteView)>;

// A strategy whose behaviour each test supplies, recording what it was handed.
class Fake final : public Strategy {
 public:
  Fake(StrategyKind kind, CompressFn c, DecompressFn d, std::vector<std::string>* log)
      : kind_(kind), c_(std::move(c)), d_(std::move(d)), log_(log) {}
  StrategyKind kind() const override { return kind_; }
  Result<std::optional<Bytes>, OptimizeError> compress(ByteView data) const override {
    if (log_) log_->push_back(std::string(kind_.name()) + " compress " + std::string(data));
    return c_(data);
  }
  Result<Bytes, OptimizeError> decompress(ByteView data) const override {
    if (log_) log_->push_back(std::string(kind_.name()) + " decompress " + std::string(data));
    return d_(data);
  }

 private:
  StrategyKind kind_;
  CompressFn c_;
  DecompressFn d_;
  std::vector<std::string>* log_;
};

// Shortens by dropping the first `n` bytes; the matching decoder puts them back.
CompressFn drop_front(size_t n) {
  return [n](ByteView d) -> Result<std::optional<Bytes>, OptimizeError> {
    if (d.size() < n) return std::optional<Bytes>();
    return std::optional<Bytes>(Bytes(d.substr(n)));
  };
}
DecompressFn add_front(std::string prefix) {
  return [prefix](ByteView d) -> Result<Bytes, OptimizeError> { return prefix + Bytes(d); };
}
CompressFn returns(Bytes out) {
  return [out](ByteView) -> Result<std::optional<Bytes>, OptimizeError> { return std::optional<Bytes>(out); };
}
CompressFn declines() {
  return [](ByteView) -> Result<std::optional<Bytes>, OptimizeError> { return std::optional<Bytes>(); };
}
CompressFn fails() {
  return [](ByteView) -> Result<std::optional<Bytes>, OptimizeError> {
    return OptimizeError(OptimizeError::Deserialization, "boom");
  };
}
DecompressFn decode_fails(std::string text) {
  return [text](ByteView) -> Result<Bytes, OptimizeError> {
    return OptimizeError(OptimizeError::InvalidFormat, text);
  };
}
DecompressFn identity() {
  return [](ByteView d) -> Result<Bytes, OptimizeError> { return Bytes(d); };
}

template <class... F>
StrategyList make_list(F&&... fakes) {
  StrategyList list;
  (list.push_back(std::make_unique<Fake>(std::forward<F>(fakes))), ...);
  return list;
}

// The binding's road: the container read with its payload left in the decoder's block,
// the first undo reading it there. "ok <document>" or "err <message>".
std::string held_road(const StrategyList& list, const ChainResult& chain) {
  auto packed = write_container(chain);
  if (!packed.has_value()) return "write failed";
  auto r = optimize_decompress_output(list, packed.value());
  return r.has_value() ? "ok " + std::move(r.value()).take() : "err " + r.error().message();
}

std::string undo_error(const StrategyList& list, std::vector<std::string> names, Bytes data = "doc") {
  ChainResult chain;
  chain.strategies = std::move(names);
  chain.data = std::move(data);
  auto r = undo_strategy_chain(list, std::move(chain));
  return r.has_value() ? "<success>" : r.error().message();
}

}  // namespace

TEST(RunStrategyChain, AcceptsOnlyStrictlyShorterResults) {
  const struct {
    const char* what;
    CompressFn fn;
    bool accepted;
  } cases[] = {
      {"declines", declines(), false},
      {"fails", fails(), false},
      {"same length", returns("12345"), false},
      {"longer", returns("123456"), false},
      {"one shorter", returns("1234"), true},
      {"empty", returns(""), true},
  };
  for (const auto& c : cases) {
    StrategyList list = make_list(Fake(StrategyKind::PathTree, c.fn, identity(), nullptr));
    ChainResult r = run_strategy_chain(list, "abcde");
    EXPECT_EQ(r.version, 3);
    if (c.accepted) {
      EXPECT_EQ(r.strategies, std::vector<std::string>{"path_tree"}) << c.what;
      EXPECT_NE(r.data, "abcde") << c.what;
    } else {
      EXPECT_TRUE(r.strategies.empty()) << c.what;
      EXPECT_EQ(r.data, "abcde") << c.what;
    }
  }
}

TEST(RunStrategyChain, EachStrategySeesTheDocumentTheEarlierOnesLeft) {
  std::vector<std::string> log;
  StrategyList list = make_list(Fake(StrategyKind::PathTree, drop_front(2), add_front("ab"), &log),
                                Fake(StrategyKind::Temporal, fails(), identity(), &log),
                                // Shorter than the chain's input but not than the current document.
                                Fake(StrategyKind::Columnar, returns("xyzw"), identity(), &log),
                                Fake(StrategyKind::StaticDict, drop_front(1), add_front("c"), &log));
  ChainResult r = run_strategy_chain(list, "abcdef");
  EXPECT_EQ(log, (std::vector<std::string>{"path_tree compress abcdef", "temporal compress cdef",
                                           "columnar compress cdef", "static_dict compress cdef"}));
  EXPECT_EQ(r.strategies, (std::vector<std::string>{"path_tree", "static_dict"}));
  EXPECT_EQ(r.data, "def");

  // The undo runs from the last applied to the first, each on the previous one's output.
  log.clear();
  auto back = undo_strategy_chain(list, r);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back.value(), "abcdef");
  EXPECT_EQ(log, (std::vector<std::string>{"static_dict decompress def", "path_tree decompress cdef"}));

  // And through the container, end to end.
  auto packed = optimize_compress(list, "abcdef");
  ASSERT_TRUE(packed.has_value());
  auto unpacked = optimize_decompress(list, packed.value());
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
  EXPECT_EQ(unpacked.value(), "abcdef");
}

TEST(UndoStrategyChain, NameAndKindErrors) {
  StrategyList fakes = make_list(Fake(StrategyKind::Columnar, declines(), identity(), nullptr));
  EXPECT_EQ(undo_error(fakes, {"Columnar"}), "Invalid format: unknown strategy: Columnar");
  EXPECT_EQ(undo_error(fakes, {"columnar "}), "Invalid format: unknown strategy: columnar ");
  EXPECT_EQ(undo_error(fakes, {""}), "Invalid format: unknown strategy: ");
  // Names are checked as they are reached, last first.
  EXPECT_EQ(undo_error(fakes, {"bogus", "columnar", "other"}), "Invalid format: unknown strategy: other");

  const StrategyList defaults = default_strategies();
  EXPECT_EQ(undo_error(defaults, {"structure"}), "Invalid format: no strategy for Structure");
  EXPECT_EQ(undo_error(defaults, {"key_dict"}), "Invalid format: no strategy for KeyDict");
  EXPECT_EQ(undo_error(defaults, {"num_pack"}), "Invalid format: no strategy for NumPack");
  EXPECT_EQ(undo_error(fakes, {"temporal"}), "Invalid format: no strategy for Temporal");
  EXPECT_EQ(undo_error(StrategyList(), {"columnar"}), "Invalid format: no strategy for Columnar");
}

TEST(UndoStrategyChain, DispatchByKind) {
  std::vector<std::string> log;
  // The first strategy of a kind wins; a repeated name is undone twice.
  StrategyList list = make_list(Fake(StrategyKind::Temporal, declines(), add_front("T"), &log),
                                Fake(StrategyKind::Columnar, declines(), add_front("C1"), &log),
                                Fake(StrategyKind::Columnar, declines(), add_front("C2"), &log));
  ChainResult chain;
  chain.strategies = {"temporal", "columnar", "columnar"};
  chain.data = "x";
  auto r = undo_strategy_chain(list, chain);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r.value(), "TC1C1x");

  // An empty list returns the payload unchanged, whatever it holds.
  chain.strategies.clear();
  chain.data = Bytes("\0\x01not json", 10);
  auto same = undo_strategy_chain(StrategyList(), chain);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same.value(), chain.data);
}

TEST(UndoStrategyChain, HeldRoadGivesTheSameErrors) {
  const StrategyList defaults = default_strategies();
  StrategyList list = make_list(Fake(StrategyKind::PathTree, declines(), add_front("P"), nullptr),
                                Fake(StrategyKind::Columnar, declines(), decode_fails("empty columnar object"), nullptr));
  const struct {
    const StrategyList* list;
    std::vector<std::string> names;
    const char* expected;
  } cases[] = {
      {&list, {"Columnar"}, "err Invalid format: unknown strategy: Columnar"},
      {&list, {"bogus", "path_tree", "other"}, "err Invalid format: unknown strategy: other"},
      {&list, {"bogus", "path_tree"}, "err Invalid format: unknown strategy: bogus"},
      {&defaults, {"key_dict"}, "err Invalid format: no strategy for KeyDict"},
      {&list, {"path_tree", "columnar"}, "err Invalid format: empty columnar object"},
      {&list, {"columnar", "path_tree"}, "err Invalid format: empty columnar object"},
      {&list, {"path_tree", "path_tree"}, "ok PPdoc"},
  };
  for (const auto& c : cases) {
    ChainResult chain;
    chain.strategies = c.names;
    chain.data = "doc";
    EXPECT_EQ(held_road(*c.list, chain), c.expected);
  }
}

TEST(UndoStrategyChain, HeldRoadGivesTheSameDocuments) {
  std::vector<std::string> log;
  StrategyList list = make_list(Fake(StrategyKind::Temporal, declines(), add_front("T"), &log),
                                Fake(StrategyKind::Columnar, declines(), add_front("C"), &log));
  // Small payloads, and one past the size from which the decoder's block is mapped.
  for (const Bytes& payload : {Bytes(), Bytes("x"), Bytes("\0\x01not json", 10), Bytes(3 << 20, 'q')}) {
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{}, {"columnar"}, {"temporal", "columnar", "columnar"}}) {
      ChainResult chain;
      chain.strategies = names;
      chain.data = payload;
      auto expected = undo_strategy_chain(list, chain);
      ASSERT_TRUE(expected.has_value());
      log.clear();
      EXPECT_EQ(held_road(list, chain), "ok " + expected.value()) << names.size() << " names";
      // The first undo is handed the payload itself.
      if (!names.empty()) {
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), std::string(names.back()) + " decompress " + payload);
      }
    }
  }
}

TEST(UndoStrategyChain, FirstDecoderErrorEndsTheUndo) {
  std::vector<std::string> log;
  StrategyList list = make_list(Fake(StrategyKind::PathTree, declines(), add_front("P"), &log),
                                Fake(StrategyKind::Columnar, declines(), decode_fails("empty columnar object"), &log));
  EXPECT_EQ(undo_error(list, {"path_tree", "columnar"}), "Invalid format: empty columnar object");
  EXPECT_EQ(log, std::vector<std::string>{"columnar decompress doc"});
}

TEST(OptimizeChain, DefaultListThroughTheContainer) {
  const StrategyList list = default_strategies();
  ASSERT_EQ(list.size(), 4u);
  const StrategyKind order[] = {StrategyKind::PathTree, StrategyKind::Temporal, StrategyKind::Columnar,
                                StrategyKind::StaticDict};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]->kind(), order[i]);

  // Input no strategy can shorten is stored as it is.
  for (const Bytes& doc : {Bytes(), Bytes("\x00\x01\x02 not json", 12), Bytes("42")}) {
    auto packed = optimize_compress(list, doc);
    ASSERT_TRUE(packed.has_value());
    auto chain = read_container(packed.value());
    ASSERT_TRUE(chain.has_value());
    EXPECT_TRUE(chain.value().strategies.empty());
    EXPECT_EQ(chain.value().data, doc);
    auto back = optimize_decompress(list, packed.value());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back.value(), doc);
  }

  // A meta block naming a kind without an implementation fails on the way back.
  ChainResult chain;
  chain.strategies = {"structure"};
  auto packed = write_container(chain);
  ASSERT_TRUE(packed.has_value());
  auto r = optimize_decompress(list, packed.value());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Invalid format: no strategy for Structure");
}

TEST(OptimizeChain, LookAlikesOfPayloadOpeningsComeBack) {
  // The temporal decoder writes the whole document back compactly, keys from
  // their decoded text, before the path tree is undone; the columnar decoder
  // writes its rows so before its next pass. A caller's object must not turn
  // into a payload opening on the way.
  const StrategyList list = default_strategies();
  const std::string files =
      R"([{"path":"/data/logs/a.txt","size":1},{"path":"/data/logs/b.txt","size":2},)"
      R"({"path":"/data/logs/c.txt","size":3},{"path":"/data/logs/d.txt","size":4}])";
  std::string events = "[";
  for (int i = 0; i < 6; ++i) events += std::string(i ? "," : "") + R"({"at":"2024-01-01 10:00:00"})";
  events += "]";
  auto in_rows = [](const std::string& o) {
    std::string rows = "{";
    for (int i = 0; i < 8; ++i) {
      rows += std::string(i ? "," : "") + "\"r" + std::to_string(i) + R"(":{"identifier":)" + std::to_string(i) +
              R"(,"status":"active","o":)" + o + "}";
    }
    return rows + "}";
  };
  struct Case {
    const char* name;
    std::string look_alike;
    std::string compact;
  } cases[] = {
      {"path tree, spaces", R"({ "_y" : "path_tree","_s":"/","_p":"p","_r":{"":{"x":{"n":1}}}})",
       R"({"_y":"path_tree","_s":"/","_p":"p","_r":{"":{"x":{"n":1}}}})"},
      {"path tree, escaped key", R"({"\u005fy":"path_tree"})", R"({"_y":"path_tree"})"},
      {"path tree, escaped value", R"({"_y":"path\u005ftree"})", R"({"_y":"path\u005ftree"})"},
      {"columnar, spaces", R"({ "_y" : "columnar","_k":["a"],"_c":[[1,2]]})", R"({"_y":"columnar","_k":["a"],"_c":[[1,2]]})"},
      {"columnar, escaped key", R"({"\u005fy":"columnar","_k":["a"],"_c":[[1,2]]})",
       R"({"_y":"columnar","_k":["a"],"_c":[[1,2]]})"},
  };
  for (const Case& c : cases) {
    for (bool rows : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rows ? ", in rows" : ""));
      auto doc = [&](const std::string& o) {
        return R"({"files":)" + files + R"(,"events":)" + events + R"(,"o":)" + (rows ? in_rows(o) : o) + "}";
      };
      auto packed = optimize_compress(list, doc(c.look_alike));
      ASSERT_TRUE(packed.has_value());
      auto chain = read_container(packed.value());
      ASSERT_TRUE(chain.has_value());
      const auto& names = chain.value().strategies;
      EXPECT_NE(std::find(names.begin(), names.end(), "temporal"), names.end());
      auto back = optimize_decompress(list, packed.value());
      ASSERT_TRUE(back.has_value()) << back.error().message();
      EXPECT_EQ(back.value(), doc(c.compact));
    }
  }
}

TEST(StrategyKind, Names) {
  const struct {
    StrategyKind kind;
    const char* wire;
    const char* display;
  } cases[] = {
      {StrategyKind::Structure, "structure", "Structure"}, {StrategyKind::Columnar, "columnar", "Columnar"},
      {StrategyKind::PathTree, "path_tree", "PathTree"},   {StrategyKind::Temporal, "temporal", "Temporal"},
      {StrategyKind::KeyDict, "key_dict", "KeyDict"},      {StrategyKind::StaticDict, "static_dict", "StaticDict"},
      {StrategyKind::NumPack, "num_pack", "NumPack"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.kind.name(), c.wire);
    EXPECT_EQ(c.kind.debug_name(), c.display);
    EXPECT_EQ(StrategyKind::from_name(c.wire), c.kind);
    EXPECT_FALSE(StrategyKind::from_name(c.display).has_value());
  }
  EXPECT_FALSE(StrategyKind::from_name(std::string_view("path_tree\0", 10)).has_value());
  EXPECT_FALSE(StrategyKind::from_name("").has_value());
}
