// SPDX-License-Identifier: GPL-3.0-or-later
// The rich-text reader: one pass over the bytes with an explicit stack of group states, text
// gathered into runs of one format and written to the document through a cursor.
#include "appkit/rtf_reader.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The bytes 0x80 to 0x9F of Windows-1252; the rest of it is Latin-1. The five bytes that the
// code page leaves undefined map to the control characters of the same value, as Windows does.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte gives one UTF-16 unit. Byte 0x80 reads entry 0 of the table (U+20AC), 0x9F entry 31
// (U+0178), and a byte outside that range keeps its value, so 0xE9 becomes U+00E9.
QString decodeWindows1252(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    text += QChar(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t{b});
  }
  return text;
}

// The bytes as the text they most likely are: UTF-8 when they are valid UTF-8, else Windows-1252.
QString plainText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  // hasError() speaks of the decoding above, so it has to be asked after decode().
  return utf8.hasError() ? decodeWindows1252(bytes) : text;
}

// A lone half of a surrogate pair (from \uN) would be invalid UTF-16 in the document.
void replaceLoneSurrogates(QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      // Steps over the low half as well; otherwise the next round would see it alone and replace
      // it.
      ++i;
    } else if (c.isSurrogate()) {
      text[i] = QChar::ReplacementCharacter;
    }
  }
}

// The decoder of an ANSI code page other than 1252, when Qt knows it.
std::optional<QStringDecoder> decoderForCodePage(int codePage) {
  std::vector<QByteArray> names;
  switch (codePage) {
    case 65001:
      names = {"UTF-8"};
      break;
    case 10000:
      names = {"macintosh"};
      break;
    case 932:
      names = {"Shift_JIS"};
      break;
    case 936:
      names = {"GBK"};
      break;
    case 950:
      names = {"Big5"};
      break;
    default:
      // Tries the spellings in turn until one gives a valid decoder: 1251 asks for "windows-1251",
      // then "cp1251", then "IBM1251".
      names = {"windows-" + QByteArray::number(codePage), "cp" + QByteArray::number(codePage),
               "IBM" + QByteArray::number(codePage)};
  }
  for (const QByteArray& name : names) {
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (decoder.isValid()) return decoder;
  }
  // With no decoder the caller falls back to Windows-1252.
  return std::nullopt;
}

// "HYPERLINK "url" \l "anchor"" to the link's address; empty for any other field.
QString hyperlinkTarget(const QString& instruction) {
  // Splits the instruction at spaces outside quotes, then reads the tokens. HYPERLINK "a.html" \l
  // "top" gives four tokens and the address a.html#top; with \l "top" alone the address is #top.
  std::vector<QString> tokens;
  QString token;
  bool quoted = false, inToken = false;
  for (QChar c : instruction) {
    // Typographic quotes count too, and any of the three kinds closes what another opened.
    bool quote = c == u'"' || c == QChar(0x201C) || c == QChar(0x201D);
    if (quote) {
      if (quoted) {
        tokens.push_back(token);
        token.clear();
        quoted = inToken = false;
      } else {
        // A quote right after a bare word ends that word and starts a new token.
        if (inToken) tokens.push_back(token);
        token.clear();
        quoted = true;
      }
    } else if (!quoted && c.isSpace()) {
      if (inToken) tokens.push_back(token);
      token.clear();
      inToken = false;
    } else {
      token += c;
      inToken = !quoted;
    }
  }
  // Keeps a last bare word, and also a quoted text whose closing quote never came.
  if (inToken || quoted) tokens.push_back(token);
  if (tokens.empty() || tokens.front().compare(u"HYPERLINK", Qt::CaseInsensitive) != 0) return {};
  QString url, anchor;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const QString& t = tokens[i];
    if (t == u"\\l" && i + 1 < tokens.size()) {
      anchor = tokens[++i];
    } else if ((t == u"\\o" || t == u"\\t") && i + 1 < tokens.size()) {
      ++i;  // a tooltip or a target frame: nothing a document shows
    } else if (t.startsWith(u'\\')) {
      continue;
    } else if (url.isEmpty()) {
      // The first token that is neither a switch nor a switch's argument is the address; later
      // ones are ignored.
      url = t.trimmed();
    }
  }
  if (!anchor.isEmpty()) url += u'#' + anchor;
  return url;
}

// Where appendText sends a group's text: into the document for text and fieldResult, nowhere for
// skipped, into the colour list for colourTable, and into the field's string for fieldInstruction.
enum class Destination { text, skipped, colourTable, fieldInstruction, fieldResult };

// What a group sets, inherited by the groups inside it and restored when it ends.
struct GroupState {
  Destination destination = Destination::text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int fontHalfPoints = 0;  // 0: the document's default size
  int colour = 0;          // in the colour table; 0 is the automatic colour
  int unicodeSkip = 1;     // \ucN: fallback characters after each \uN
  // Taken from the group that is open when the paragraph ends, not when it starts.
  Qt::Alignment alignment = Qt::AlignLeft;
  int field = -1;              // the field whose parts this group holds
  QString link;                // inside a hyperlink's result: its address
  bool ignorableNext = false;  // after \*: the group is skipped unless its word is known
};

// Destinations whose text is not part of the document.
bool isSkippedDestination(std::string_view word) {
  static constexpr std::string_view kWords[] = {"fonttbl",      "stylesheet",
                                                "info",         "pict",
                                                "object",       "header",
                                                "headerl",      "headerr",
                                                "headerf",      "footer",
                                                "footerl",      "footerr",
                                                "footerf",      "footnote",
                                                "listtable",    "listoverridetable",
                                                "revtbl",       "rsidtbl",
                                                "filetbl",      "xmlnstbl",
                                                "themedata",    "colorschememapping",
                                                "latentstyles", "datastore",
                                                "generator",    "userprops",
                                                "docvar",       "bkmkstart",
                                                "bkmkend",      "shp",
                                                "shpinst",      "shppict",
                                                "nonshppict",   "txe",
                                                "xe",           "tc",
                                                "annotation",   "atnid",
                                                "atnauthor",    "pn",
                                                "pntext",       "mmathPr",
                                                "pgdsctbl",     "oldcprops",
                                                "oldpprops",    "oldsprops",
                                                "oldtprops"};
  // Compares whole words, case included, which is why headerl and headerr stand beside header.
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Characters that are written as words. A table cell ends in a tab, and since \row ends a
// paragraph in controlWord, a table row comes out as one line of tab-separated text. \line gives
// U+2028, a line break that stays inside the paragraph.
std::optional<char16_t> specialCharacter(std::string_view word) {
  struct Entry {
    std::string_view word;
    char16_t character;
  };
  static constexpr Entry kEntries[] = {
      {"tab", u'\t'},        {"cell", u'\t'},       {"line", 0x2028},    {"emdash", 0x2014},
      {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002},
      {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},    {"ltrmark", 0x200E},
      {"rtlmark", 0x200F},
  };
  for (const Entry& e : kEntries) {
    if (e.word == word) return e.character;
  }
  return std::nullopt;
}

// Reads the bytes once, from front to back. Text passes through two buffers: code-page bytes
// gather in pendingBytes_ until flushBytes decodes them, and decoded text gathers in run_ until
// flushRun inserts it with one format. Both must be emptied before whatever they depend on
// changes: the bytes before the group or its state changes, the run before its format changes or
// the paragraph ends. An object serves for one read, as nothing resets its state.
class Reader {
 public:
  Reader(const QByteArray& bytes, QTextDocument& document) : bytes_(bytes), cursor_(&document) {}

  // Reads the whole input; false with the reason when it is not rich text this reader can read.
  bool read(std::string* problem) {
    qsizetype start = 0;
    while (start < bytes_.size() && isWhitespace(bytes_[start])) ++start;
    // This check also guarantees that the loop below meets a '{' first, so stack_ holds a group
    // before anything calls top().
    if (!QByteArrayView(bytes_).sliced(start).startsWith("{\\rtf")) {
      *problem = "not rich text: it does not begin with {\\rtf";
      return false;
    }
    pos_ = start;
    while (pos_ < bytes_.size()) {
      char c = bytes_[pos_++];
      if (c == '{') {
        // Bytes gathered so far belong to the outer group, so they are decoded before the new
        // state is pushed.
        flushBytes();
        // The document's own group counts: with 128 groups open, the next '{' is refused.
        if (stack_.size() >= static_cast<std::size_t>(kNSRichTextMaxGroupDepth)) {
          *problem = "groups nested deeper than " + std::to_string(kNSRichTextMaxGroupDepth) +
                     " at byte " + std::to_string(pos_ - 1);
          return false;
        }
        GroupState inner = stack_.empty() ? GroupState{} : stack_.back();
        // A \* concerns the group it stands in and must not pass to a group inside it.
        inner.ignorableNext = false;
        stack_.push_back(std::move(inner));
        // Fallback characters do not reach across a brace, so a short fallback cannot swallow text
        // beyond its group.
        pendingSkip_ = 0;
      } else if (c == '}') {
        // Must come before the pop: the bytes take the format and destination of the group that
        // ends here.
        flushBytes();
        pendingSkip_ = 0;
        if (stack_.size() == 1) {
          // The document's group stays on the stack here because the alignment is read from top().
          finishParagraph();
          return true;  // whatever follows the document's group is not part of it
        }
        stack_.pop_back();
      } else if (c == '\\') {
        readControl();
      } else if (c == '\r' || c == '\n') {
        // A bare line break in the file is layout, not text. It neither counts as a fallback
        // character nor splits pendingBytes_, so a two-byte character may continue on the next
        // line.
        continue;
      } else if (pendingSkip_ > 0) {
        --pendingSkip_;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        pendingBytes_ += c;
      } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
        // Decodes the waiting bytes first, to keep the text in order.
        flushBytes();
        appendText(QString(QChar(static_cast<char16_t>(c))));
      }
    }
    *problem = "the rich text ends inside " + std::to_string(stack_.size()) + " open group" +
               (stack_.size() == 1 ? "" : "s");
    return false;
  }

 private:
  static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // The value of one hex digit, or -1 for any other character, which readControl takes as a
  // malformed \'hh.
  static int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Needs an open group. read() pushes one before anything else and returns when the last one
  // closes.
  GroupState& top() { return stack_.back(); }

  void readControl() {
    if (pos_ >= bytes_.size()) return;
    char c = bytes_[pos_++];
    if (c == '\'') {
      int high = pos_ < bytes_.size() ? hexValue(bytes_[pos_]) : -1;
      int low = pos_ + 1 < bytes_.size() ? hexValue(bytes_[pos_ + 1]) : -1;
      // Only the \' is dropped; whatever follows it is then read as ordinary input.
      if (high < 0 || low < 0) return;
      pos_ += 2;
      if (pendingSkip_ > 0) {
        --pendingSkip_;
        return;
      }
      // For example \'e9 is 14 * 16 + 9 = 233. The byte waits here because in some code pages it
      // is half of a character.
      pendingBytes_ += static_cast<char>(high * 16 + low);
      return;
    }
    // \'hh has returned above. Any other control may change the format, the destination or the
    // code page, so the bytes before it are decoded under the old ones.
    flushBytes();
    if (!isLetter(c)) {
      controlSymbol(c);
      return;
    }
    // The first letter has already been consumed, hence the step back.
    qsizetype wordStart = pos_ - 1;
    while (pos_ < bytes_.size() && isLetter(bytes_[pos_])) ++pos_;
    std::string_view word(bytes_.constData() + wordStart,
                          static_cast<std::size_t>(pos_ - wordStart));
    bool hasParameter = false;
    bool negative = false;
    std::int64_t parameter = 0;
    // A '-' belongs to the word only when a digit follows; otherwise it is text.
    if (pos_ < bytes_.size() && bytes_[pos_] == '-' && pos_ + 1 < bytes_.size() &&
        isDigit(bytes_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    while (pos_ < bytes_.size() && isDigit(bytes_[pos_])) {
      hasParameter = true;
      // Parameters are 16-bit in practice; beyond a billion the value only needs to stay large.
      parameter = std::min<std::int64_t>(parameter * 10 + (bytes_[pos_] - '0'), 1'000'000'000);
      ++pos_;
    }
    // One space ends the control word and is part of it; a second space is text.
    if (pos_ < bytes_.size() && bytes_[pos_] == ' ') ++pos_;
    controlWord(word, hasParameter, static_cast<int>(negative ? -parameter : parameter));
  }

  void controlSymbol(char c) {
    if (c == '*') {
      // Only noted here; the next control word in this group decides in controlWord what becomes
      // of the group.
      top().ignorableNext = true;
      return;
    }
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    switch (c) {
      case '\\':
      case '{':
      case '}':
        appendText(QString(QChar(static_cast<char16_t>(c))));
        break;
      case '~':
        appendText(QString(QChar(0x00A0)));
        break;
      case '_':
        appendText(QString(QChar(0x2011)));
        break;
      case '\r':
      case '\n':
        // A backslash before a line break means the same as \par.
        paragraph();
        break;
      default:
        break;  // \- (optional hyphen), \| and the rest show nothing
    }
  }

  void controlWord(std::string_view word, bool hasParameter, int parameter) {
    GroupState& s = top();
    // Handled before the tests for skipped groups and fallback, since the data must be jumped over
    // even where nothing is shown. Otherwise a brace among the bytes would open or close a group.
    if (word == "bin") {
      // Binary data: its bytes are not RTF and may hold braces.
      if (hasParameter && parameter > 0) {
        // A length beyond the end of the input stops at the end, and read() then reports the open
        // groups.
        pos_ += std::min<qsizetype>(parameter, bytes_.size() - pos_);
      }
      return;
    }
    if (s.ignorableNext) {
      s.ignorableNext = false;
      if (word == "fldinst" && s.field >= 0) {
        s.destination = Destination::fieldInstruction;
      } else {
        s.destination = Destination::skipped;
      }
      return;
    }
    // Nothing changes in a skipped group. Groups inside it inherit the destination, and the '}'
    // that pops it brings the outer one back.
    if (s.destination == Destination::skipped) return;
    if (pendingSkip_ > 0) {
      // A control word counts as one fallback character and has no other effect.
      --pendingSkip_;
      return;
    }
    // A toggle without a number, or with one other than 0, switches on: \b and \b1 start bold, \b0
    // ends it.
    const bool on = !hasParameter || parameter != 0;
    if (word == "par" || word == "sect" || word == "page" || word == "row") {
      paragraph();
    } else if (auto character = specialCharacter(word)) {
      appendText(QString(QChar(*character)));
    } else if (word == "u") {
      if (!hasParameter) return;
      int unit = parameter < 0 ? parameter + 65536 : parameter;
      if (unit >= 0 && unit <= 0xFFFF) appendText(QString(QChar(static_cast<char16_t>(unit))));
      pendingSkip_ = s.unicodeSkip;
    } else if (word == "uc") {
      s.unicodeSkip = std::clamp(hasParameter ? parameter : 1, 0, 16);
    } else if (word == "b") {
      s.bold = on;
    } else if (word == "i") {
      s.italic = on;
    } else if (word == "ulnone") {
      // Has to be tested before the prefix "ul" below, which would switch underlining on.
      s.underline = false;
    } else if (word.starts_with("ul") && word != "ulc") {
      s.underline = on;
    } else if (word == "fs") {
      if (hasParameter && parameter > 0 && parameter <= 3276) s.fontHalfPoints = parameter;
    } else if (word == "cf") {
      // Not checked against the table here; formatOf ignores a number that has no entry.
      if (hasParameter && parameter >= 0) s.colour = parameter;
    } else if (word == "plain") {
      s.bold = s.italic = s.underline = false;
      s.fontHalfPoints = 0;
      s.colour = 0;
    } else if (word == "pard") {
      s.alignment = Qt::AlignLeft;
    } else if (word == "ql") {
      s.alignment = Qt::AlignLeft;
    } else if (word == "qc") {
      s.alignment = Qt::AlignHCenter;
    } else if (word == "qr") {
      s.alignment = Qt::AlignRight;
    } else if (word == "qj") {
      s.alignment = Qt::AlignJustify;
    } else if (word == "ansicpg") {
      if (hasParameter && parameter > 0 && parameter != codePage_) {
        codePage_ = parameter;
        // A code page without a decoder leaves decoder_ empty, so its bytes are read as
        // Windows-1252.
        decoder_ = codePage_ == 1252 ? std::nullopt : decoderForCodePage(codePage_);
      }
    } else if (word == "colortbl") {
      s.destination = Destination::colourTable;
      entry_ = {};
    } else if (s.destination == Destination::colourTable &&
               (word == "red" || word == "green" || word == "blue")) {
      int value = std::clamp(hasParameter ? parameter : 0, 0, 255);
      (word == "red" ? entry_.red : word == "green" ? entry_.green : entry_.blue) = value;
      entry_.given = true;
    } else if (word == "field") {
      fields_.emplace_back();
      // An index, not a pointer, since fields_ may move as it grows. A field inside another gets
      // its own, and the outer one returns with its group.
      s.field = static_cast<int>(fields_.size()) - 1;
    } else if (word == "fldinst") {
      s.destination = s.field >= 0 ? Destination::fieldInstruction : Destination::skipped;
    } else if (word == "fldrslt") {
      if (s.field >= 0) {
        s.destination = Destination::fieldResult;
        // The instruction must be complete by now, so it has to come before the result, in a group
        // of its own that has closed. The groups in the result inherit the link.
        s.link = hyperlinkTarget(fields_[static_cast<std::size_t>(s.field)]);
      }
    } else if (isSkippedDestination(word)) {
      s.destination = Destination::skipped;
    }
  }

  void appendText(const QString& text) {
    const GroupState& s = top();
    switch (s.destination) {
      case Destination::text:
      case Destination::fieldResult:
        break;
      case Destination::skipped:
        return;
      case Destination::fieldInstruction:
        fields_[static_cast<std::size_t>(s.field)] += text;
        return;
      case Destination::colourTable:
        // Every ';' ends an entry; one without components is the automatic colour.
        for (QChar c : text) {
          // Colour names or spaces between the entries have no meaning; only the ';' counts.
          // "\colortbl;\red255;" gives entry 0 without a colour and entry 1 as red, which \cf1
          // selects.
          if (c != u';') continue;
          colours_.push_back(
              entry_.given ? std::optional<QColor>(QColor(entry_.red, entry_.green, entry_.blue))
                           : std::nullopt);
          entry_ = {};
        }
        return;
    }
    QTextCharFormat format = formatOf(s);
    // A run holds one format, so a change writes out the text gathered under the old one first.
    if (!run_.isEmpty() && format != runFormat_) flushRun();
    runFormat_ = format;
    run_ += text;
  }

  QTextCharFormat formatOf(const GroupState& s) const {
    QTextCharFormat format;
    if (s.bold) format.setFontWeight(QFont::Bold);
    if (s.italic) format.setFontItalic(true);
    if (s.underline) format.setFontUnderline(true);
    // \fs25 is 12.5 points.
    if (s.fontHalfPoints > 0) format.setFontPointSize(s.fontHalfPoints / 2.0);
    std::optional<QColor> colour;
    // Number 0 and numbers past the end of the table set no colour, leaving the document's own.
    if (s.colour > 0 && static_cast<std::size_t>(s.colour) < colours_.size()) {
      colour = colours_[static_cast<std::size_t>(s.colour)];
    }
    if (colour) format.setForeground(*colour);
    if (!s.link.isEmpty()) {
      format.setAnchor(true);
      format.setAnchorHref(s.link);
      // A link that the text does not mark itself shows as links usually do.
      format.setFontUnderline(true);
      if (!colour) format.setForeground(QColor(0, 0, 238));
    }
    return format;
  }

  void flushBytes() {
    if (pendingBytes_.isEmpty()) return;
    QByteArray bytes;
    // Emptied and decoded in one go: the decoder is stateless and would not carry half a character
    // over to the next call.
    std::swap(bytes, pendingBytes_);
    appendText(decoder_ ? decoder_->decode(bytes) : decodeWindows1252(bytes));
  }

  void flushRun() {
    if (run_.isEmpty()) return;
    replaceLoneSurrogates(run_);
    cursor_.insertText(run_, runFormat_);
    run_.clear();
  }

  // Sets the alignment of the block that holds the cursor, so it must run before insertBlock moves
  // on to the next one.
  void setParagraphAlignment() {
    QTextBlockFormat format = cursor_.blockFormat();
    if (format.alignment() != top().alignment) {
      format.setAlignment(top().alignment);
      cursor_.setBlockFormat(format);
    }
  }

  void paragraph() {
    Destination d = top().destination;
    // A \par in a colour table or a field instruction breaks no paragraph of the document.
    if (d != Destination::text && d != Destination::fieldResult) return;
    flushRun();
    setParagraphAlignment();
    // Default formats keep the new block from inheriting the alignment just set; its own is set
    // when it ends.
    cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
  }

  // Like paragraph(), but opens no further block, as the document's group has ended.
  void finishParagraph() {
    flushRun();
    setParagraphAlignment();
  }

  struct ColourEntry {
    int red = 0, green = 0, blue = 0;
    // Tells black, given as \red0\green0\blue0, from an entry with no components, which stands for
    // the automatic colour.
    bool given = false;
  };

  // Held by reference, and the control words are views into it, so the array must outlive the
  // reader.
  const QByteArray& bytes_;
  QTextCursor cursor_;
  qsizetype pos_ = 0;
  std::vector<GroupState> stack_;
  int pendingSkip_ = 0;      // fallback characters still to skip after a \uN
  QByteArray pendingBytes_;  // code-page bytes, decoded together (a character may take two)
  int codePage_ = 1252;
  std::optional<QStringDecoder> decoder_;  // absent: Windows-1252
  std::vector<std::optional<QColor>> colours_;
  ColourEntry entry_;
  std::vector<QString> fields_;  // each field's instruction text
  QString run_;
  QTextCharFormat runFormat_;
};

}  // namespace

RichTextReadResult readRichText(const QByteArray& rtf, QTextDocument& document) {
  RichTextReadResult result;
  document.clear();
  {
    Reader reader(rtf, document);
    result.readAsRichText = reader.read(&result.problem);
  }
  if (!result.readAsRichText) {
    document.clear();
    document.setPlainText(plainText(rtf));
  }
  return result;
}
