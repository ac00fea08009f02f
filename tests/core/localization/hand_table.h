#pragma once

// A locale's flat key table made by hand, in the form the generator writes, for roots over texts
// of a test's own.

#include "core/localization/translation_table.h"

#include <QStringView>

#include <initializer_list>
#include <string>
#include <vector>

namespace velmorin::i18n_test {

class HandTable {
 public:
  /// One piece of a value: a literal text or another key's text.
  struct Piece {
    i18n::PieceKind kind;
    std::string text;
    QStringView ref;
  };
  static Piece literal(std::string text) { return {i18n::PieceKind::literal, std::move(text), {}}; }
  static Piece ref(QStringView key) { return {i18n::PieceKind::ref, {}, key}; }

  HandTable() : entries_(static_cast<std::size_t>(i18n::keyCount()), {i18n::kNoText, 0}) {}
  HandTable(const HandTable&) = delete;
  HandTable& operator=(const HandTable&) = delete;

  /// Gives `key` the value made of `pieces`.
  HandTable& set(QStringView key, std::initializer_list<Piece> pieces) {
    entries_[static_cast<std::size_t>(i18n::findKey(key))] = {
        static_cast<std::uint32_t>(pieces_.size()), static_cast<std::uint16_t>(pieces.size())};
    for (const Piece& p : pieces) {
      i18n::TextPiece piece{p.kind, -1, -1, static_cast<std::uint32_t>(text_.size())};
      if (p.kind == i18n::PieceKind::ref)
        piece.ref = static_cast<std::int16_t>(i18n::findKey(p.ref));
      text_ += p.text;
      text_ += '\0';
      pieces_.push_back(piece);
    }
    table_ = {entries_.data(), pieces_.data(), text_.data(), nullptr};
    return *this;
  }

  const i18n::LocaleTable& table() const { return table_; }

 private:
  std::vector<i18n::TextEntry> entries_;
  std::vector<i18n::TextPiece> pieces_;
  std::string text_;
  i18n::LocaleTable table_{entries_.data(), nullptr, nullptr, nullptr};
};

}  // namespace velmorin::i18n_test
