#pragma once

#include <QString>

namespace velmorin {

class Translations;

/// The texts with which failures are presented, in the language of one translation root.
/// The error presenters read their texts only through this record.
struct FailureTexts {
  QString unexpected;                // failure.unexpected
  QString connectionTimeout;         // failure.connection.timeout
  QString connectionBadCertificate;  // failure.connection.badCertificate
  QString connectionBadResponse;     // failure.connection.badResponse
  QString connectionError;           // failure.connection.connectionError
  QString connectionUnexpected;      // failure.connection.unexpected
};

/// The failure texts of `t`.
FailureTexts failureTexts(const Translations& t);

}  // namespace velmorin
