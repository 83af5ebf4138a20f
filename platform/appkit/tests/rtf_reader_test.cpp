// SPDX-License-Identifier: GPL-3.0-or-later
// The rich-text reader: a table of RTF snippets with the text and formatting each gives, and the
// inputs it cannot read, which the document must hold as plain text.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "appkit/rtf_reader.h"

namespace {

// The document as one line: blocks apart by '|', a block's alignment before it ("C:" centred,
// "R:" right, "J:" justified), each formatted fragment as [formats]text.
std::string describe(const QTextDocument& document) {
  // A fragment is a run of characters with the same format, and its tags cover that run only;
  // nothing marks where they end. "[u]ab" can thus be an underlined "a" followed by a plain "b".
  std::string out;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // The bar goes before each block but the first, so an empty block shows as nothing between two
    // bars.
    if (block != document.begin()) out += "|";
    Qt::Alignment a = block.blockFormat().alignment();
    if (a & Qt::AlignHCenter) out += "C:";
    if (a & Qt::AlignRight) out += "R:";
    if (a & Qt::AlignJustify) out += "J:";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      QTextCharFormat f = fragment.charFormat();
      std::string tags;
      // Tags are joined by single spaces in the fixed order of the checks below, whatever the
      // order in the RTF. Expected strings have to follow it, as in "b i 20pt".
      auto tag = [&](const std::string& t) { tags += (tags.empty() ? "" : " ") + t; };
      if (f.fontWeight() == QFont::Bold) tag("b");
      if (f.fontItalic()) tag("i");
      if (f.fontUnderline()) tag("u");
      // Asks whether a size was set at all, so text without \fs gets no tag. RTF counts in half
      // points: \fs21 shows as "10.5pt".
      if (f.hasProperty(QTextFormat::FontPointSize)) {
        tag(QString::number(f.fontPointSize()).toStdString() + "pt");
      }
      if (f.hasProperty(QTextFormat::ForegroundBrush)) {
        // name() gives lower-case #rrggbb, so \red200 with no green or blue reads "#c80000".
        tag(f.foreground().color().name().toStdString());
      }
      if (f.isAnchor()) tag("->" + f.anchorHref().toStdString());
      std::string text = fragment.text().toStdString();
      out += tags.empty() ? text : "[" + tags + "]" + text;
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::string rtf;
  // Written in the notation of describe(), with the text as UTF-8 bytes.
  std::string expected;
};

}  // namespace

TEST(RichTextReader, ReadsTheSubsetThatEditorsWrite) {
  const std::string cocoa =
      "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n"
      "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
      "{\\colortbl;\\red255\\green255\\blue255;\\red200\\green0\\blue0;}\n"
      "{\\*\\expandedcolortbl;;}\n"
      "\\pard\\tx560\\pardirnatural\\qc\\partightenfactor0\n\n"
      "\\f0\\b\\fs28 \\cf2 Lethewin\\\n"
      "\\b0\\fs24 \\cf0 by A. Person}";
  const std::vector<Case> cases = {
      {"plain words", "{\\rtf1 Hello world}", "Hello world"},
      {"paragraphs", "{\\rtf1 one\\par two\\par\nthree}", "one|two|three"},
      {"escaped newline is a paragraph", "{\\rtf1 a\\\nb}", "a|b"},
      {"bold on and off", "{\\rtf1 a\\b b\\b0 c}", "a[b]bc"},
      {"group restores", "{\\rtf1 {\\i\\ul x}y}", "[i u]xy"},
      {"underline none", "{\\rtf1 \\ul a\\ulnone b\\uldb c\\ul0 d}", "[u]ab[u]cd"},
      {"plain resets", "{\\rtf1 \\b\\i\\fs40 a\\plain b}", "[b i 20pt]ab"},
      {"font size in half points", "{\\rtf1 \\fs21 small}", "[10.5pt]small"},
      {"font size out of range ignored", "{\\rtf1 \\fs0 a\\fs999999 b}", "ab"},
      {"colour table",
       "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
       "\\cf1 r\\cf2 b\\cf0 a\\cf9 x}",
       "[#ff0000]r[#0000ff]ba" + std::string("x")},
      {"unicode with fallback", "{\\rtf1 caf\\u233?s}", "caf\xc3\xa9s"},
      {"negative unicode", "{\\rtf1 \\u-3913?}", "\xef\x82\xb7"},
      {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xf0\x9f\x98\x80"},
      {"lone surrogate", "{\\rtf1 a\\u-10179?b}",
       "a\xef\xbf\xbd"
       "b"},
      {"uc2 skips two fallback characters", "{\\rtf1\\uc2 \\u8364 EUx}", "\xe2\x82\xacx"},
      {"uc0 skips none", "{\\rtf1\\uc0 \\u8364 x}", "\xe2\x82\xacx"},
      {"fallback as hex counts once", "{\\rtf1 \\u8364\\'80x}", "\xe2\x82\xacx"},
      {"fallback ends at a group", "{\\rtf1\\uc3 \\u8364{}ab}",
       "\xe2\x82\xac"
       "ab"},
      {"windows-1252 by default", "{\\rtf1 \\'93q\\'94 \\'e9\\'80}",
       "\xe2\x80\x9cq\xe2\x80\x9d \xc3\xa9\xe2\x82\xac"},
      {"ansicpg 1251", "{\\rtf1\\ansi\\ansicpg1251 \\'c4\\'e0}", "\xd0\x94\xd0\xb0"},
      {"bad hex ignored", "{\\rtf1 a\\'zzb}", "azzb"},
      {"escapes", "{\\rtf1 \\{x\\}\\\\ a\\~b\\-c\\_d}",
       "{x}\\ a\xc2\xa0"
       "bc\xe2\x80\x91"
       "d"},
      {"special characters", "{\\rtf1 \\ldblquote a\\rdblquote\\emdash\\bullet\\tab x}",
       "\xe2\x80\x9c"
       "a\xe2\x80\x9d\xe2\x80\x94\xe2\x80\xa2\tx"},
      {"hyperlink field",
       "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\"}}"
       "{\\fldrslt the site}}.}",
       "see [u #0000ee ->https://example.org/a?b=1]the site."},
      {"hyperlink with its own colour and an anchor",
       "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}{\\field{\\*\\fldinst HYPERLINK \\\\l \"top\"}"
       "{\\fldrslt\\cf1 up}}}",
       "[u #010203 ->#top]up"},
      {"other fields show their result only", "{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}",
       "3"},
      {"ignorable destinations skipped", "{\\rtf1 a{\\*\\unknownthing b{c}d}e}", "ae"},
      {"known destinations skipped",
       "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
       "{\\pict\\pngblip 89504e47}x}",
       "x"},
      {"unknown control words ignored", "{\\rtf1 \\frobnicate12 a\\zz b}", "ab"},
      {"binary data skipped", "{\\rtf1 a{\\*\\blob\\bin3 }{x}b}", "ab"},
      {"huge parameters stay bounded", "{\\rtf1 \\fs99999999999999999999 a\\u99999999999?b}", "ab"},
      {"text after the document ignored", "{\\rtf1 a}trailing}}", "a"},
      {"alignment per paragraph", "{\\rtf1 \\qc a\\par\\pard b\\par\\qr c\\par\\qj d}",
       "C:a|b|R:c|J:d"},
      {"the Credits file of a Cocoa editor", cocoa,
       "C:[b 14pt #c80000]Lethewin|C:[12pt]by A. Person"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTextDocument document;
    RichTextReadResult result = readRichText(QByteArray::fromStdString(c.rtf), document);
    EXPECT_TRUE(result.readAsRichText) << result.problem;
    EXPECT_TRUE(result.problem.empty()) << result.problem;
    EXPECT_EQ(describe(document), c.expected);
  }
}

// What the reader cannot read stays whole, as plain text: UTF-8 when the bytes are UTF-8,
// Windows-1252 otherwise.
TEST(RichTextReader, WhatItCannotReadShowsAsPlainText) {
  const std::string deep = "{\\rtf1 " + std::string(200, '{') + "x" + std::string(200, '}') + "}";
  const std::string atLimit = "{\\rtf1 " + std::string(kNSRichTextMaxGroupDepth - 1, '{') + "x" +
                              std::string(kNSRichTextMaxGroupDepth - 1, '}') + "}";
  struct Refused {
    const char* what;
    std::string bytes;
    std::string problem;
    std::string plain;
  };
  const std::vector<Refused> cases = {
      {"empty", "", "not rich text", ""},
      {"plain UTF-8", "Caf\xc3\xa9 {x}", "not rich text", "Caf\xc3\xa9 {x}"},
      {"plain Windows-1252", "Caf\xe9", "not rich text", "Caf\xc3\xa9"},
      {"unterminated", "{\\rtf1 {\\b a}", "ends inside 1 open group", "{\\rtf1 {\\b a}"},
      {"nested too deep", deep, "groups nested deeper than 128", deep},
      {"a lone backslash at the end", "{\\rtf1 a\\", "ends inside", "{\\rtf1 a\\"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    QTextDocument document;
    document.setPlainText(QStringLiteral("left over"));
    RichTextReadResult result = readRichText(QByteArray::fromStdString(c.bytes), document);
    EXPECT_FALSE(result.readAsRichText);
    EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
    EXPECT_EQ(document.toPlainText().toStdString(), c.plain);
  }

  QTextDocument document;
  RichTextReadResult result = readRichText(QByteArray::fromStdString(atLimit), document);
  EXPECT_TRUE(result.readAsRichText) << result.problem;
  EXPECT_EQ(document.toPlainText(), QStringLiteral("x"));
}
