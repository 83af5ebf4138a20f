// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the changed words with Qt's Unicode word and grapheme boundaries, on copies of the few
// hundred code units around the change.
#include "ChangedWords.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// How far around the change the boundaries are looked for. A "word" that reaches past this is no
// word a correction makes (a pasted blob, a long link): the change is then not described.
constexpr std::size_t kContext = 160;
// The most code units that one key press types.
constexpr std::size_t kTypedMaximum = 4;

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool isLineBreak(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool isSpace(char16_t c) { return QChar(c).isSpace(); }

QString qString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The word boundaries of one text near the change. Positions are those of the whole text.
class Words {
 public:
  Words(std::u16string_view text, std::size_t from, std::size_t to) : size_(text.size()) {
    begin_ = from > kContext ? from - kContext : 0;
    if (begin_ > 0 && isLowSurrogate(text[begin_])) --begin_;
    end_ = std::min(text.size(), to + kContext);
    if (end_ < text.size() && isLowSurrogate(text[end_])) ++end_;
    finder_ =
        QTextBoundaryFinder(QTextBoundaryFinder::Word, qString(text.substr(begin_, end_ - begin_)));
  }

  // Whether a position is where the stretch was cut from a longer text.
  bool isCutEdge(std::size_t position) const {
    return (position <= begin_ && begin_ > 0) || (position >= end_ && end_ < size_);
  }

  // The position itself when it lies between two segments (words, spaces, punctuation marks),
  // else the start or the end of the segment it lies in.
  std::size_t segmentStart(std::size_t position) {
    if (at(position)) return position;
    const qsizetype previous = finder_.toPreviousBoundary();
    return previous < 0 ? begin_ : whole(previous);
  }
  std::size_t segmentEnd(std::size_t position) {
    if (at(position)) return position;
    const qsizetype next = finder_.toNextBoundary();
    return next < 0 ? end_ : whole(next);
  }

  // The start of the nearest word that ends at or before the position, on the same stretch.
  std::optional<std::size_t> previousWordStart(std::size_t position) {
    if (position < begin_ || position > end_) return std::nullopt;
    finder_.setPosition(static_cast<qsizetype>(position - begin_));
    while (finder_.position() > 0) {
      if (finder_.toPreviousBoundary() < 0) break;
      if (finder_.boundaryReasons() & QTextBoundaryFinder::StartOfItem) {
        return whole(finder_.position());
      }
    }
    return std::nullopt;
  }
  // The end of the nearest word that starts at or after the position.
  std::optional<std::size_t> nextWordEnd(std::size_t position) {
    if (position < begin_ || position > end_) return std::nullopt;
    finder_.setPosition(static_cast<qsizetype>(position - begin_));
    while (finder_.toNextBoundary() >= 0) {
      if (finder_.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
        return whole(finder_.position());
      }
    }
    return std::nullopt;
  }

  // How many words start in [from, to).
  int wordCount(std::size_t from, std::size_t to) {
    int count = 0;
    for (std::size_t position = from; position < to; ++position) {
      if (at(position) && (finder_.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) ++count;
    }
    return count;
  }

 private:
  bool at(std::size_t position) {
    finder_.setPosition(static_cast<qsizetype>(std::clamp(position, begin_, end_) - begin_));
    return finder_.isAtBoundary();
  }
  std::size_t whole(qsizetype local) const { return begin_ + static_cast<std::size_t>(local); }

  std::size_t size_;
  std::size_t begin_;
  std::size_t end_;
  QTextBoundaryFinder finder_;
};

std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// At most the maximum length, cut between two characters as the reader sees them.
std::u16string capped(std::u16string_view text) {
  if (text.size() <= kChangedWordsMaximumLength) return std::u16string(text);
  QString whole = qString(text);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
  graphemes.setPosition(kChangedWordsMaximumLength - 1);
  if (!graphemes.isAtBoundary()) graphemes.toPreviousBoundary();
  std::u16string_view kept = text.substr(0, static_cast<std::size_t>(graphemes.position()));
  while (!kept.empty() && isSpace(kept.back())) kept.remove_suffix(1);
  return std::u16string(kept) + u"\u2026";
}

}  // namespace

std::optional<ChangedWords> changedWords(const std::u16string_view* current,
                                         std::u16string_view recorded, RecordedRange range) {
  if (!current) return std::nullopt;
  std::optional<ComparedPrefixes> prefixes =
      comparedPrefixes(current->size(), recorded.size(), range);
  if (!prefixes) return std::nullopt;
  // The recorded text before the caret, against the current text up to where it ends there: not
  // before the comparison point, and short of the recorded text after the selection. Within that,
  // the typed key may or may not be there yet (the reads race the editor): of the few ends that
  // leave it out, the one that lines the two texts up by the longest common end wins, the
  // shortest of those on a tie.
  const std::u16string_view was =
      recorded.substr(0, std::min<std::uint64_t>(range.location, recorded.size()));
  const std::size_t caret = was.size();
  const std::size_t tail =
      recorded.size() - caret - std::min<std::uint64_t>(range.length, recorded.size() - caret);
  const std::size_t point = prefixes->current;
  const std::size_t upper = std::max(point, current->size() - std::min(tail, current->size()));
  const std::size_t lower = upper > point + kTypedMaximum ? upper - kTypedMaximum : point;
  const std::size_t shorter = std::min(upper, was.size());
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(was.begin(), was.begin() + shorter, current->begin()).first - was.begin());
  std::size_t common = 0;
  std::size_t same = 0;
  std::size_t nowLength = upper;
  for (std::size_t end = upper + 1; end-- > lower;) {
    const std::size_t prefix = std::min({shared, end, was.size()});
    const std::size_t most = std::min(end, was.size()) - prefix;
    std::size_t suffix = 0;
    while (suffix < most && (*current)[end - 1 - suffix] == was[was.size() - 1 - suffix]) ++suffix;
    if (end == upper || suffix >= same) {
      common = prefix;
      same = suffix;
      nowLength = end;
    }
  }
  std::size_t wasEnd = was.size() - same;
  std::size_t nowEnd = nowLength - same;
  if (common == wasEnd && common == nowEnd) return std::nullopt;
  // A run this long is no correction of a few words; it is not looked into.
  if (wasEnd - common > kContext || nowEnd - common > kContext) return std::nullopt;

  // Widened in the whole texts, so that a word the comparison point cuts comes out whole. Where
  // the two texts end alike they widen alike.
  Words wasWords(recorded, common, wasEnd);
  Words nowWords(*current, common, nowEnd);
  std::size_t start = std::min(wasWords.segmentStart(common), nowWords.segmentStart(common));
  const std::size_t wasSameEnd = wasEnd + same;
  for (int round = 0; round < 8; ++round) {
    const std::size_t wasGrowth = wasWords.segmentEnd(wasEnd) - wasEnd;
    const std::size_t nowGrowth = nowWords.segmentEnd(nowEnd) - nowEnd;
    if (wasGrowth == nowGrowth || wasEnd + std::max(wasGrowth, nowGrowth) > wasSameEnd) {
      wasEnd += wasGrowth;
      nowEnd += nowGrowth;
      break;
    }
    const std::size_t growth = std::max(wasGrowth, nowGrowth);
    wasEnd += growth;
    nowEnd += growth;
  }
  // Nothing in common at either end is a text replaced, not a word corrected.
  if (common == 0 && same == 0 &&
      (wasWords.wordCount(start, wasEnd) > 1 || nowWords.wordCount(start, nowEnd) > 1)) {
    return std::nullopt;
  }
  if (wasWords.wordCount(start, wasEnd) == 0 && nowWords.wordCount(start, nowEnd) == 0) {
    // Punctuation or spacing alone: name the word it belongs to, the one before it if any
    // (where both texts are still the same).
    if (auto wordStart = nowWords.previousWordStart(start)) {
      start = *wordStart;
    } else {
      auto wasWordEnd = wasWords.nextWordEnd(wasEnd);
      auto nowWordEnd = nowWords.nextWordEnd(nowEnd);
      if (wasWordEnd) wasEnd = *wasWordEnd;
      if (nowWordEnd) nowEnd = *nowWordEnd;
    }
  }
  if (wasWords.isCutEdge(start) || nowWords.isCutEdge(start) || wasWords.isCutEdge(wasEnd) ||
      nowWords.isCutEdge(nowEnd)) {
    return std::nullopt;
  }
  if (wasWords.wordCount(start, wasEnd) > kChangedWordsMaximumCount ||
      nowWords.wordCount(start, nowEnd) > kChangedWordsMaximumCount) {
    return std::nullopt;
  }
  std::u16string_view before = trimmed(recorded.substr(start, wasEnd - start));
  std::u16string_view after = trimmed(current->substr(start, nowEnd - start));
  if (before == after) return std::nullopt;
  if (std::any_of(before.begin(), before.end(), isLineBreak) ||
      std::any_of(after.begin(), after.end(), isLineBreak)) {
    return std::nullopt;
  }
  return ChangedWords{capped(before), capped(after)};
}

std::u16string changeSummary(const std::optional<ChangedWords>& change) {
  if (!change) return u"The text before the cursor changed";
  if (change->after.empty()) return u"\u201C" + change->before + u"\u201D removed";
  if (change->before.empty()) return u"\u201C" + change->after + u"\u201D added";
  return u"\u201C" + change->before + u"\u201D \u2192 \u201C" + change->after + u"\u201D";
}

std::u16string changeUtterance(const std::optional<ChangedWords>& change) {
  if (!change) return u"text changed";
  if (change->after.empty()) return change->before + u", removed";
  if (change->before.empty()) return change->after + u", added";
  return change->before + u", corrected to " + change->after;
}
