#pragma once

// Character rules shared by the locales that end a sentence with the danda (bn, hi), on top of
// the straight-quote rules: full stops only in a trailing "...", in the milliseconds unit and in
// ".exe"; no blank before the danda; the clause-break marks only where English has them.

#include "straight_quote_rules.h"

#include <QRegularExpression>

#include <vector>

namespace velmorin::locale_harness {

/// `ms` is the locale's milliseconds unit, written with two full stops ("मि.से.").
inline std::vector<CharRule> dandaRules(const QString& ms, std::vector<CharRule> own) {
  const QString unitDot = QRegularExpression::escape(ms.section('.', 0, 0));
  const QString unitEnd = QRegularExpression::escape(ms.section('.', 0, 1));
  std::vector<CharRule> rules{
      forbid("(?<!\\.)(?<!" + unitDot + ")(?<!" + unitEnd + ")\\.(?!\\.|exe)",
             "a sentence ends with the danda", {"settings.vpnExceptions.inputHint"}),
      forbid(" \u0964", "no blank before the danda"),
      forbid(":(?![ \\n]|$)", "a colon is followed by a blank or a line break"),
      forbid(
          "  ", "no two blanks in a row",
          // Checked with empty arguments, these leave two blanks around the argument.
          {"profile.subscription.remainingTrafficSemanticLabel", "proxies.delaySemantics.result",
           "settings.vpnExceptions.tileSubtitleSummary", "settings.vpnExceptions.inputHint",
           "account.lastActivityMinutes", "account.lastActivityHours", "account.lastActivityDays"}),
      forbid("\u00B7", "the middle dot only between the two counts of the exception lists",
             {"settings.vpnExceptions.tileSubtitleSummary"}),
      forbid("\u2192", "the arrow only in the settings path of the battery warning",
             {"connection.batteryOptimization.warningMessage"}),
  };
  rules.insert(rules.end(), own.begin(), own.end());
  return straightQuoteRules(Dashes::spacedEmDash, std::move(rules));
}

}  // namespace velmorin::locale_harness
