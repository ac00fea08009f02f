#include "core/utils/validators.h"

#include <QStringView>

#include <algorithm>

namespace velmorin {

bool isPort(const QString& text) {
  if (text.isEmpty() || text.size() > 5 || text.front() == u'0') return false;
  int value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value <= 65535;
}

// isUrl accepts exactly the texts that the usual URL pattern accepts under ECMAScript rules:
//
//   ^(?:(?:https?|ftp)://)(?:\S+(?::\S*)?@)?
//    (?:(?:[0-9]{1,3}\.){3}[0-9]{1,3}
//      |(?:(?:[a-z\u00a1-\uffff0-9]+-?)*[a-z\u00a1-\uffff0-9]+)
//       (?:\.(?:[a-z\u00a1-\uffff0-9]+-?)*[a-z\u00a1-\uffff0-9]+)*
//       (?:\.(?:[a-z\u00a1-\uffff]{2,})))
//    (?::\d{2,5})?(?:/[^\s]*)?#?.*$
//
// but without a backtracking engine: that pattern nests quantifiers in its labels and takes
// exponential time on a text without a dotted host. The port and path groups are optional
// and ".*" takes every character but a line terminator, so after the host the text only has to
// be free of line terminators. What remains is: some host starts right after "://" or right
// after an "@" that ends a blank-free user part, and ends after the last line terminator.
namespace {

// ECMAScript \s (the characters \S and [^\s] exclude).
bool isJsSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// ECMAScript line terminators (what "." does not match).
bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// The blanks a trim removes: Unicode White_Space and the byte-order mark.
bool isTrimmedSpace(char16_t c) { return isJsSpace(c) || c == 0x85; }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// [a-z\u00a1-\uffff]: a top-level label character.
bool isTldChar(char16_t c) { return (c >= u'a' && c <= u'z') || c >= 0xA1; }
// [a-z\u00a1-\uffff0-9]: a label character.
bool isLabelChar(char16_t c) { return isTldChar(c) || isDigit(c); }

// End of the longest dotted IPv4 address at `p`, or -1.
qsizetype ipv4End(QStringView s, qsizetype p) {
  qsizetype i = p;
  for (int group = 0; group < 4; ++group) {
    qsizetype digits = 0;
    while (i + digits < s.size() && isDigit(s[i + digits].unicode())) ++digits;
    if (group < 3) {
      // Three digits at most, and the dot must follow them directly.
      if (digits < 1 || digits > 3 || i + digits >= s.size() || s[i + digits] != u'.') return -1;
      i += digits + 1;
    } else {
      if (digits < 1) return -1;
      return i + std::min<qsizetype>(digits, 3);
    }
  }
  return -1;
}

// End of the longest host name at `p`, or -1. A host name is two or more labels joined by
// single dots, each label runs of label characters joined by single hyphens, the last label
// only top-level characters and at least two of them. Scans only host characters, so the
// scans started at different "@" never overlap.
qsizetype hostNameEnd(QStringView s, qsizetype p) {
  qsizetype best = -1;
  qsizetype lastDot = -1;    // position of the last dot seen
  bool tldOnly = true;       // current label holds only top-level characters
  char16_t previous = u'.';  // as if a dot came before: the name cannot start with - or .
  for (qsizetype i = p; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c == u'.' || c == u'-') {
      if (previous == u'.' || previous == u'-') break;  // "..", ".-", "-.", "--" or a leading one
      if (c == u'.') {
        lastDot = i;
        tldOnly = true;
      } else {
        tldOnly = false;
      }
    } else if (isLabelChar(c)) {
      if (!isTldChar(c)) tldOnly = false;
      if (lastDot >= 0 && tldOnly && i - lastDot >= 2) best = i + 1;
    } else {
      break;
    }
    previous = c;
  }
  return best;
}

qsizetype hostEnd(QStringView s, qsizetype p) { return std::max(ipv4End(s, p), hostNameEnd(s, p)); }

}  // namespace

bool isUrl(const QString& text) {
  QStringView trimmed(text);
  while (!trimmed.isEmpty() && isTrimmedSpace(trimmed.front().unicode())) trimmed = trimmed.mid(1);
  while (!trimmed.isEmpty() && isTrimmedSpace(trimmed.back().unicode())) trimmed.chop(1);
  const QString lower = trimmed.toString().toLower();

  QStringView s(lower);
  qsizetype schemeLength = 0;
  for (QStringView scheme : {u"http://", u"https://", u"ftp://"}) {
    if (s.startsWith(scheme)) schemeLength = scheme.size();
  }
  if (schemeLength == 0) return false;
  s = s.mid(schemeLength);

  qsizetype lastLineTerminator = -1;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (isLineTerminator(s[i].unicode())) lastLineTerminator = i;
  }

  // The host starts at the beginning, or after an "@" preceded by a non-empty blank-free part.
  if (hostEnd(s, 0) > lastLineTerminator) return true;
  for (qsizetype i = 0; i < s.size() && !isJsSpace(s[i].unicode()); ++i) {
    if (s[i] == u'@' && i > 0 && hostEnd(s, i + 1) > lastLineTerminator) return true;
  }
  return false;
}

}  // namespace velmorin
