#pragma once

// Character rules shared by the locales whose texts quote with straight double quotes (es, id,
// it, pt, nl): no curly quotes or guillemets, three full stops for a trailing ellipsis, no
// invisible characters, the network hint's arrow, no blank before punctuation and no address of
// its own. Latin-script locales with quotation marks of their own (pl) take all but the first.

#include "core/localization/locale_harness.h"

#include <utility>
#include <vector>

namespace velmorin::locale_harness {

/// How a locale breaks a clause: with no dash at all, or with an em dash between two spaces.
enum class Dashes { none, spacedEmDash };

/// The rules every Latin-script locale with spaced or no dashes shares (ellipsis, invisible
/// characters, the network hint's arrow, blanks, addresses, dashes), then the locale's `own` rules.
inline std::vector<CharRule> latinTypographyRules(Dashes dashes, std::vector<CharRule> own) {
  std::vector<CharRule> rules{
      forbid("\u2026", "a trailing ellipsis is three full stops", {"support.chat.typing"}),
      forbid("[\t\u00A0\u202F\u200B-\u200D\u2060\uFEFF]",
             "no tab, invisible or no-break characters"),
      forbid("\uFE0F", "the variation selector only after the arrow of the network hint",
             {"bootstrap.errors.connectionFailed"}),
      forbid("\u2194(?!\uFE0F)", "the left-right arrow is followed by U+FE0F"),
      // The stage builder is checked with its number left empty.
      forbid(" [:;,!?]| \\.(?![a-z])", "no blank before punctuation", {"bootstrap.steps.stage"}),
      forbid("https?://|www\\.", "no address besides the build settings"),
  };
  if (dashes == Dashes::none) {
    rules.push_back(forbid("[\u2013\u2014]", "the texts hold no en or em dash"));
  } else {
    rules.push_back(forbid("\u2013", "a clause break is an em dash"));
    rules.push_back(forbid("[^ ]\u2014|\u2014[^ ]", "the em dash stands between two spaces"));
  }
  rules.insert(rules.end(), own.begin(), own.end());
  return rules;
}

/// The shared rules with straight double quotes, then the locale's `own` rules.
inline std::vector<CharRule> straightQuoteRules(Dashes dashes, std::vector<CharRule> own) {
  own.insert(own.begin(), forbid("[\u201C\u201D\u201E\u00AB\u00BB]",
                                 "quotation marks are straight double quotes"));
  return latinTypographyRules(dashes, std::move(own));
}

}  // namespace velmorin::locale_harness
