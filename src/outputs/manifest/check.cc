// Reading a manifest through before the run: blocks of whole lines read in
// turn, their rows checked on the helpers (a block knows the number of its first
// line, counted as it is cut), and the order across two blocks checked as the
// blocks come back in order. A manifest of 400,000 rows (29 MB) took 28 ms on
// one thread; the run waits for it before it creates anything.
#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <utility>

#include "core/doserror.h"
#include "outputs/manifest/format.h"
#include "platform/taskpool.h"

namespace dorantek::manifest {

namespace {

// What the rows of one block are, to be joined with the blocks around it.
struct BlockResult {
  std::optional<FormatError> fault;  // the first within the block
  bool any = false;                  // it holds a row
  std::uint64_t firstLine = 0;
  std::string firstText;  // the first row's line, checked again after the block before
  Row last;
  std::string lastFolded;
  std::uint64_t lastLine = 0;
};

std::uint64_t countLines(std::string_view bytes) {
  std::uint64_t lines = 0;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
    ++lines;
    at = static_cast<const char*>(lf) + 1;
  }
  return lines;
}

// Reads the rows of `bytes` (whole lines), the first on line `firstLine`. The
// first of the manifest's rows is checked as the first; any other block's is
// checked for order once the block before it is known.
BlockResult readBlock(const std::string& bytes, std::uint64_t firstLine, bool first) {
  BlockResult result;
  RowParser parser;
  if (!first) parser.startAnywhere();
  Row row;
  std::string folded;
  std::uint64_t line = firstLine;
  for (std::string_view rest = bytes; !rest.empty(); ++line) {
    const std::size_t lf = rest.find('\n');
    const std::string_view text = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    if (text.size() > kMaxLineSize) {
      result.fault = FormatError{line, std::string(kTooLongLine)};
      return result;
    }
    if (!result.any) {
      result.any = true;
      result.firstLine = line;
      result.firstText.assign(text);
    }
    if (auto fault = parser.row(line, text, row, folded)) {
      result.fault = std::move(fault);
      return result;
    }
    result.lastLine = line;
  }
  if (result.any) {
    result.last = row;
    result.lastFolded = folded;
  }
  return result;
}

}  // namespace

std::optional<FormatError> checkManifest(ReadableFile& file, TaskPool* helpers, Moment& run,
                                         int& error, std::size_t blockSize) {
  error = kNoError;
  blockSize = std::max(blockSize, 2 * kMaxLineSize);
  std::string buffer;
  std::uint64_t offset = 0;
  bool atEnd = false;
  // Reads on until `buffer` holds a line end past `from`, or the file ends.
  const auto fill = [&](std::size_t want) {
    while (!atEnd && buffer.size() < want) {
      const std::size_t had = buffer.size();
      buffer.resize(std::max(want, had + 4096));
      const std::ptrdiff_t got =
          file.readAt(offset, buffer.data() + had, buffer.size() - had, error);
      if (got < 0) {
        buffer.resize(had);
        return false;
      }
      buffer.resize(had + static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
      if (got == 0) atEnd = true;
    }
    return true;
  };

  // The two first lines.
  RowParser head;
  std::size_t at = 0;
  for (std::uint64_t number = 1; number <= 2; ++number) {
    if (!fill(at + kMaxLineSize + 1)) return std::nullopt;
    const std::size_t lf = buffer.find('\n', at);
    const std::string_view rest = std::string_view(buffer).substr(at);
    if (lf == std::string::npos || lf - at > kMaxLineSize) {
      const std::string_view start = rest.substr(0, kMaxLineSize + 1);
      return headerFault(number, start, lf == std::string::npos && start.size() <= kMaxLineSize);
    }
    if (auto fault = head.header(number, rest.substr(0, lf - at), run)) return fault;
    at = lf + 1;
  }
  buffer.erase(0, at);

  // The blocks, a few at a time on the helpers.
  std::deque<std::future<BlockResult>> pending;
  const std::size_t most = helpers != nullptr ? 2 * std::max(1u, helpers->threads()) : 1;
  std::uint64_t nextLine = 3;
  bool first = true;
  bool haveLast = false;
  Row last;
  std::string lastFolded;
  std::uint64_t lastLine = 0;
  std::optional<FormatError> fault;
  // Joins the oldest block with the rows before it.
  const auto join = [&] {
    BlockResult block = pending.front().get();
    pending.pop_front();
    if (fault || !block.any) {
      if (!fault) fault = std::move(block.fault);
      return;
    }
    if (haveLast) {
      RowParser across;
      across.follow(last, lastFolded, lastLine);
      Row row;
      std::string folded;
      if (auto before = across.row(block.firstLine, block.firstText, row, folded)) {
        fault = std::move(before);
        return;
      }
    }
    if (block.fault) {
      fault = std::move(block.fault);
      return;
    }
    haveLast = true;
    last = std::move(block.last);
    lastFolded = std::move(block.lastFolded);
    lastLine = block.lastLine;
  };

  while (!fault) {
    if (!fill(blockSize)) break;
    const std::size_t lf = buffer.rfind('\n');
    if (lf == std::string::npos) {
      if (buffer.empty()) break;  // the end, after a whole line
      const std::uint64_t line = nextLine;
      while (!pending.empty()) join();
      if (!fault) {
        fault = FormatError{
            line, std::string(buffer.size() > kMaxLineSize ? kTooLongLine : kCutShortLine)};
      }
      break;
    }
    std::string block = buffer.substr(0, lf + 1);
    buffer.erase(0, lf + 1);
    const std::uint64_t firstLine = nextLine;
    nextLine += countLines(block);
    const bool firstBlock = first;
    first = false;
    pending.push_back(runOn(helpers, [bytes = std::move(block), firstLine, firstBlock] {
      return readBlock(bytes, firstLine, firstBlock);
    }));
    while (pending.size() >= most && !fault) join();
  }
  while (!pending.empty()) join();
  if (error != kNoError) return std::nullopt;
  return fault;
}

}  // namespace dorantek::manifest
