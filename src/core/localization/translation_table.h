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
  literal,   // `text`
  arg,       // the argument at position `arg`
  ref,       // the same root's text of key `ref`
  linkText,  // the link argument at position `arg` applied to `text`
  linkRef,   // the link argument at position `arg` applied to the same root's text of key `ref`
};

struct TextPiece {
  PieceKind kind;
  const char* text;  // UTF-8
  std::int16_t arg;
  std::int16_t ref;
};

/// One key's value in one locale; `pieces == nullptr` when the locale has no text for it.
struct TextEntry {
  const TextPiece* pieces;
  std::uint16_t count;
};

/// One locale's flat key table: an entry per key, in key order; `entries == nullptr` when the
/// locale holds no text at all yet.
struct LocaleTable {
  const TextEntry* entries;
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
