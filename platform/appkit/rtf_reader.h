// SPDX-License-Identifier: GPL-3.0-or-later
// A reader of rich text (RTF) into a QTextDocument, for credits and other short documents that
// bundles ship. Qt reads no RTF, so this reads the subset that text editors write for such
// documents: paragraphs and alignment, bold, italic, underline, font size, the colour table,
// \uN with its fallback (\ucN), \'hh in the document's ANSI code page (Windows-1252 unless
// \ansicpg says otherwise), hyperlink fields, and the usual special characters. Fonts, style
// sheets, pictures, tables and every other destination are skipped, their text unseen.
//
// Groups nest at most kNSRichTextMaxGroupDepth deep; the reader keeps its own stack, so no input
// drives recursion. Input it cannot read (not RTF, unbalanced or too deeply nested groups) goes
// into the document as plain text, never lost and never a crash.
#pragma once

#include <QByteArray>
#include <QTextDocument>
#include <string>

inline constexpr int kNSRichTextMaxGroupDepth = 128;

// true when the bytes were read as rich text; otherwise the document holds them as plain
// text and problem says why.
struct RichTextReadResult {
  bool readAsRichText = false;
  std::string problem;
};
RichTextReadResult readRichText(const QByteArray& rtf, QTextDocument& document);
