#pragma once

// Constant data of the translation tables, as the generator writes it (gen/i18n/*.cpp). Only the
// translation tree itself reads these; everything else goes through `Translations`.

#include <QStringView>

#include <cstdint>

namespace velmorin {
enum class AppLocale : std::uint8_t;
class Translations;
class TranslationNamespace;
}  // namespace velmorin

namespace velmorin::i18n {

/// How a key's value is made. `linked` reads as a text but is built from other keys when read.
enum class KeyKind : std::uint8_t { text, builder, rich, linked };

/// The type of a builder argument as the schema declares it.
enum class ArgType : std::uint8_t { integer, text, any, link };

enum class PieceKind : std::uint8_t {
  literal,   // the text at `text`
  setting,   // the build setting at position `text` of the table's `settings`
  arg,       // the argument at position `arg`
  ref,       // the same root's text of key `ref`
  linkText,  // the link argument at position `arg` applied to the text at `text`
  linkRef,   // the link argument at position `arg` applied to the same root's text of key `ref`
};

// The tables hold offsets, not pointers: a table of pointers would be relocated, and so read and
// copied, in every locale when the program loads, while only one or two locales are ever read.

struct TextPiece {
  PieceKind kind;
  std::int16_t arg;
  std::int16_t ref;
  std::uint32_t text;  // offset of a NUL-terminated UTF-8 text in the table's `text`
};

/// `TextEntry::first` of a key the locale has no text for.
inline constexpr std::uint32_t kNoText = 0xffffffff;

/// One key's value in one locale: the pieces from `first` on.
struct TextEntry {
  std::uint32_t first;
  std::uint16_t count;
};

/// One locale's flat key table: an entry per key, in key order; `entries == nullptr` when the
/// locale holds no text at all yet.
struct LocaleTable {
  const TextEntry* entries;
  const TextPiece* pieces;
  const char* text;
  const char* const* settings;

  bool holds(int index) const { return entries && entries[index].first != kNoText; }
  const char* textOf(const TextPiece& piece) const {
    return piece.kind == PieceKind::setting ? settings[piece.text] : text + piece.text;
  }
};

struct KeyArg {
  const char* name;
  ArgType type;
};

struct KeyInfo {
  const char* key;
  KeyKind kind;
  bool inNamespace;  // false for the keys that only the flat key tables hold
  std::uint8_t argCount;
  const KeyArg* args;
};

/// Number of keys (the same in every locale).
int keyCount();
/// The key at `index` in table order.
const KeyInfo& keyInfo(int index);
/// Index of a full dotted key, or -1. Exact match: no trimming, case folding or prefixes.
int findKey(QStringView key);
/// The flat key table of a locale.
const LocaleTable& localeTable(AppLocale locale);
/// Creates the English namespace object number `id` (its place in the schema's namespace list).
TranslationNamespace* englishNamespace(const Translations& root, int id);

}  // namespace velmorin::i18n
