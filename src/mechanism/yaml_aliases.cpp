/*
 * Adds up how many nodes a YAML document's aliases stand for, using parser events alone. Open
 * sequences and maps wait on a stack while their children's sizes collect; closing one records its
 * total under its anchor and passes it to the parent. An alias adds the recorded size to both the
 * running total and its parent, so nested aliases multiply. Passing the limit throws out of the
 * parser, and the outer function turns that into a CanteraError.
 */
#include "yaml_aliases.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include "cantera/base/ctexceptions.h"
#include "core/input_limits.h"

namespace {

struct TooManyAliasNodes {};

// Sizes in nodes, with aliases expanded; they saturate just above the limit,
// and the scan stops as soon as the aliases pass it.
class AliasCounter : public YAML::EventHandler {
 public:
  long aliasNodes = 0;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { node(1, anchor); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string&) override {
    node(1, anchor);
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    // With &a [x, y] counted as 3, &b [*a, *a] adds 6 alias nodes and has size 7 itself. An anchor
    // with no recorded size counts as 1.
    long size = anchor < anchorSize_.size() ? anchorSize_[anchor] : 1;
    aliasNodes = add(aliasNodes, size);
    if (aliasNodes > maxYamlAliasNodes) {
      throw TooManyAliasNodes();
    }
    node(size, YAML::NullAnchor);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    // The 1 is the collection itself; its anchor waits here because the size is known only at the
    // end.
    open_.push_back({1, anchor});
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open_.push_back({1, anchor});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    long size;
    YAML::anchor_t anchor;
  };
  std::vector<Open> open_;
  std::vector<long> anchorSize_;

  static long add(long a, long b) { return std::min(a + b, maxYamlAliasNodes + 1); }

  void node(long size, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) {
      // Anchors of collections still open may be skipped over, and they read as 1 until they
      // close.
      if (anchorSize_.size() <= anchor) anchorSize_.resize(anchor + 1, 1);
      anchorSize_[anchor] = size;
    }
    if (!open_.empty()) open_.back().size = add(open_.back().size, size);
  }
  void close() {
    Open done = open_.back();
    // Popped first, so that node credits the parent and not the collection itself.
    open_.pop_back();
    node(done.size, done.anchor);
  }
};

}  // namespace

void refuseAliasExpansion(const std::string& path, const std::string& shownName) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return;
  }
  // Without an anchor ('&') there is nothing an alias could stand for; most
  // mechanism files have none, and reading them once spares a second parse.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find('&') == std::string::npos) {
    return;
  }
  std::istringstream source(text);
  AliasCounter counter;
  try {
    YAML::Parser parser(source);
    parser.HandleNextDocument(counter);
  } catch (TooManyAliasNodes&) {
    throw Cantera::CanteraError(
        "loadMechanism",
        "refusing mechanism file '{}': its YAML aliases stand for more than {} nodes, which "
        "reading it would copy out one by one",
        shownName, maxYamlAliasNodes);
  } catch (YAML::Exception&) {
    // Malformed: Cantera says where.
  }
}
