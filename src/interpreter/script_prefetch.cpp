/*
 * Reads a scenario file and parses it on a thread of its own, so the parse overlaps the rest of
 * startup. start reads the bytes through readScript and builds a CPendingParse on the calling
 * thread, then moves it into a std::async task. take hands the result back only for the same name
 * and charset. CPendingParse chooses at construction between compiled data and the text parser;
 * run moves everything into one CParsedScript.
 */
#include "interpreter/script_prefetch.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "foundation/pack_file.h"
#include "interpreter/compiled_script.h"

bool readScript(const std::string& name, std::string& found, CFileBytes& bytes) {
  // The exact name is tried before ".iet"; candidate is a copy so it can be moved into found.
  for (std::string candidate : {name, name + ".iet"}) {
    // Nothing of a failed read is kept for the next name.
    bytes.clear();
    // A false return is taken as a read: the first readable name wins and its bytes stay.
    if (!readGameFile(candidate, bytes)) {
      found = std::move(candidate);
      return false;
    }
  }
  // Neither name could be read, so the caller gets empty bytes.
  bytes.clear();
  return true;
}

CPendingParse::CPendingParse(std::string name, CFileBytes&& bytes, int charsetKind) : name_(std::move(name)) {
  if (isCompiledScript(bytes.data(), bytes.size())) {
    compiled_ = std::move(bytes);
    return;
  }
  parser_ = std::make_unique<COrvendaParser>();
  parser_->takeText(std::move(bytes), charsetKind);
}

CPendingParse::CPendingParse(CPendingParse&&) noexcept = default;
CPendingParse& CPendingParse::operator=(CPendingParse&&) noexcept = default;
CPendingParse::~CPendingParse() = default;

CParsedScript CPendingParse::run() {
  CParsedScript out;
  out.name = std::move(name_);
  if (!parser_) {
    std::vector<CScriptBlock> compiled;
    out.compiledTruncated = appendCompiledScript(compiled_.data(), compiled_.size(), compiled, out.labels);
    // Swapping with an empty buffer frees the raw bytes' memory, not just their size.
    CFileBytes().swap(compiled_);
    out.blocks.reserveMore(compiled.size(), compiled.size());
    for (const CScriptBlock& block : compiled) {
      // The index is taken before append, so it equals the block's position: a third block named
      // "lua" records 2.
      if (block.name == "lua") out.luaBlocks.push_back(out.blocks.size());
      out.blocks.append(block);
    }
    return out;
  }
  parser_->parse();
  out.blocks = std::move(parser_->getBlockStore());
  out.labels = std::move(parser_->getLabels());
  out.messages = std::move(parser_->messages());
  out.luaBlocks = std::move(parser_->luaBlocks());
  out.luaFirstLines = std::move(parser_->luaFirstLines());
  out.utf8TextLine = parser_->utf8TextLine();
  out.nonUtf8TextLine = parser_->nonUtf8TextLine();
  parser_.reset();
  return out;
}

std::unique_ptr<CScriptPrefetch> CScriptPrefetch::start(const std::string& name, int charsetKind) {
  // A file too large for memory is left to the load, which says so.
  try {
    std::string found;
    CFileBytes bytes;
    if (readScript(name, found, bytes)) return nullptr;
    return std::unique_ptr<CScriptPrefetch>(
        new CScriptPrefetch(name, charsetKind, CPendingParse(std::move(found), std::move(bytes), charsetKind)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

CScriptPrefetch::CScriptPrefetch(std::string name, int charsetKind, CPendingParse&& parse)
    : asked_(std::move(name)), charsetKind_(charsetKind) {
  // std::async's future waits for the thread when it goes, and carries an
  // exception of the parse to whoever takes the result.
  result_ = std::async(std::launch::async, [parse = std::move(parse)]() mutable { return parse.run(); });
}

CScriptPrefetch::~CScriptPrefetch() {
  // An untaken parse is waited for here; after take, valid() is false and nothing waits.
  if (result_.valid()) result_.wait();
}

std::optional<CParsedScript> CScriptPrefetch::take(const std::string& name, int charsetKind) {
  // A mismatched request leaves the future untouched, so a later matching take still gets it.
  if (!result_.valid() || name != asked_ || charsetKind != charsetKind_) return std::nullopt;
  // get() empties the future, so a second take returns nullopt.
  return result_.get();
}
