// The web site's search index: files of data (never script) in the site's
// directory that its search script fetches piece by piece, so that a query
// fetches only what it needs.
//
//   search.json          the table: how many files, the areas (number, name,
//                        the URL their downloads start with), and the segments:
//                        each segment's first file and count of files, the
//                        first word of each of its words files (with the
//                        file's number K), the prefixes that have a set of
//                        their own (with their sets file's K)
//   search-words-K.txt   a segment's words in order, a line each: the word, a
//                        tab, the set of the segment's files that hold it
//   search-sets-K.txt    the same for prefixes shared by many words, each with
//                        the union of their sets: a query finds the files of a
//                        prefix there instead of reading each of its words
//   search-rows-K.txt    the files in list order, kSearchBlockRows a file, a line
//                        each, its fields separated by tabs: area number, page,
//                        position, name, kilobytes, date, "*" when new, the
//                        download URL ("=" and the rest after the area's URL, or
//                        whole), the description's first line
//
// Files are numbered from 0 in list order (the found files of the listed
// areas). The words come in segments of files (three at most: two cut at
// shares of the files counted ahead and written while the stream goes on, and
// the rest), a segment's sets numbering its files from its first; a query
// reads each segment's words and joins what they find.
// A set is one letter and digits of the alphabet
// 0-9 a-z A-Z - _ (64 values): "g" and the gaps between its numbers (each the
// distance from the number after the last, the first from 0), "r" and its runs
// (each the distance from the end of the last and its length less one), both as
// numbers of 5-bit digits (most significant first, all but the last digit
// plus 32), or "b" and a bitmap of 6 bits a digit (bit 0 first).
//
// Built by external merge: the words of each page of files are gathered and
// sorted on the helper that makes the page (SearchPageWords); a thread of the
// index's own takes them in order, writes the rows files, and merges the
// pages' runs 32 at a time into larger sorted runs, those past 256 KB spilled
// to a scratch file; as a segment is cut (on a thread of its own) or the
// stream ends, its runs are merged once more as its words files are written,
// the sets of heavy prefixes gathered on the way down the words. So its memory
// does not grow with the board, and the site's thread only hands the pages on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dorantek {

inline constexpr std::uint32_t kSearchBlockRows = 2000;

// The words of one page of files and their rows, made on any thread.
class SearchPageWords {
 public:
  // Starts file `number`, whose row is `row` (its fields as the rows file
  // holds them, without the line end).
  void file(std::uint32_t number, std::string_view row);
  // Words of CP437 text of the file begun last.
  void text(std::string_view cp437);
  // The rows and the words gathered (sorted, as a run), and empties this.
  void finish(std::string& rows, std::uint32_t& rowCount, std::string& run);
  void clear();

 private:
  std::uint32_t current_ = 0;
  std::string rows_;
  std::uint32_t rowCount_ = 0;
  std::string arena_;  // the distinct words, back to back
  struct Word {
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<Word> words_;
  std::vector<std::uint32_t> table_;  // open addressing: word index + 1, 0 empty
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hits_;  // word index, file
  std::string scratch_;
};

class SearchIndex {
 public:
  using Publish = std::function<void(const std::string& name, std::string_view bytes)>;
  // `publish` writes one finished file of the index into the site (on the
  // index's threads, several at once); the runs spilled in the merge go to scratch files of
  // `fileSystem`, which have no name.
  SearchIndex(FileSystem& fileSystem, Publish publish);
  ~SearchIndex();

  // An area's section begins at file `firstFile`; `name` CP437; `downloadBase`
  // the URL its files' downloads begin with (UTF-8; empty: none).
  void areaBegins(int number, std::string_view name, std::string downloadBase,
                  std::uint32_t firstFile);
  // It ends before file `endFile`.
  void areaEnds(std::uint32_t endFile);
  // A page's rows and words (SearchPageWords::finish), in the order of the
  // files; the strings are taken (left empty).
  void take(std::string& rows, std::uint32_t rowCount, std::string& run);
  // The files the board is thought to have (counted ahead, before the stream
  // reaches them); any thread may tell it, once, and must: the index waits
  // for it before it cuts its words into segments, so that the cuts fall on
  // the same files on every run. The first part of the words is then written
  // while the stream goes on.
  void setEstimate(std::uint64_t files);
  // Starts writing the rest of the index (the words, the sets and the table),
  // `files` files in all.
  void finish(std::uint32_t files);
  // Waits until the index is written; a failure of its writing stops the run
  // here.
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorantek
