#!/usr/bin/env python3
"""Checks the text data files (i18n/schema.json and i18n/<code>.json) and generates the typed
translation tree and the flat key tables from them.

    gen_translations.py --data i18n --out build/gen/i18n
    gen_translations.py --check --data i18n [--data other ...]

Every schema violation (unknown key, wrong kind, wrong argument names, a missing `ref` target,
an unknown setting, keys out of order ...) is reported with its file and key and fails the run.
With --check nothing is written and several data folders can be checked at once. Python 3 standard library only.
"""
import argparse
import json
import os
import re
import sys

LOCALES = ["en", "ar", "bn", "de", "es", "fa", "fr", "hi", "id", "it", "ja", "ko", "nl", "pl",
           "pt", "ru", "th", "tr", "uk", "ur", "vi", "zh"]
SETTINGS = {"supportEmail": "kSupportEmail", "exampleDomain": "kExampleDomain",
            "exampleIpv4": "kExampleIpv4", "exampleEmail": "kExampleEmail"}
KINDS = {"text", "builder", "rich", "linked"}
ARG_TYPES = {"builder": {"int", "text", "any"}, "rich": {"link"}}
CPP_ARG = {"int": "int {}", "text": "const QString& {}", "any": "const QVariant& {}",
           "link": "const LinkFn& {}"}
ARG_ENUM = {"int": "integer", "text": "text", "any": "any", "link": "link"}
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq root""".split())
SEGMENT = re.compile(r"^[a-z][A-Za-z0-9]*$")


class DataError(Exception):
    pass


def fail(where, msg):
    raise DataError(f"{where}: {msg}")


def load_json(path):
    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                fail(path, f'duplicate key "{k}"')
            seen[k] = v
        return seen
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=no_duplicates)
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        fail(path, f"unreadable: {e}")


def camel(path):
    return "".join(s[0].upper() + s[1:] for s in path.split("."))


def suffix(code):
    return code[0].upper() + code[1:]


def class_name(path, code="en"):
    return f"Translations{camel(path)}{suffix(code)}"


def root_name(code):
    return "Translations" if code == "en" else f"Translations{suffix(code)}"


def member(name):
    return name + "_" if name in CPP_KEYWORDS else name


# --- schema ---------------------------------------------------------------------------------

def read_schema(path):
    data = load_json(path)
    if not isinstance(data, dict) or set(data) != {"namespaces", "keys"}:
        fail(path, 'expected an object with "namespaces" and "keys"')
    keys, index = [], {}
    for i, e in enumerate(data["keys"]):
        where = f"{path}: keys[{i}]"
        if not isinstance(e, dict) or not isinstance(e.get("key"), str):
            fail(where, "expected an object with a \"key\"")
        key, kind = e["key"], e.get("kind")
        where = f"{path}: {key}"
        if not all(SEGMENT.match(s) for s in key.split(".")) or "." not in key:
            fail(where, "a key is two or more dotted segments of letters and digits")
        if key in index:
            fail(where, "duplicate key")
        if kind not in KINDS:
            fail(where, f"unknown kind {kind!r}")
        allowed = {"key", "kind", "args"} if kind in ARG_TYPES else {"key", "kind"}
        if set(e) - allowed:
            fail(where, f"unexpected fields {sorted(set(e) - allowed)}")
        args = e.get("args", [])
        if kind in ARG_TYPES:
            if not isinstance(args, list) or not args:
                fail(where, f"a {kind} needs its arguments")
            names = []
            for a in args:
                if (not isinstance(a, dict) or set(a) != {"name", "type"}
                        or not isinstance(a["name"], str) or not SEGMENT.match(a["name"])
                        or a["type"] not in ARG_TYPES[kind]):
                    fail(where, f"bad argument {a!r}")
                names.append(a["name"])
            if len(set(names)) != len(names):
                fail(where, "duplicate argument name")
        index[key] = len(keys)
        keys.append({"key": key, "kind": kind, "args": args})

    namespaces = data["namespaces"]
    if not isinstance(namespaces, list) or len(set(namespaces)) != len(namespaces):
        fail(path, "namespaces must be a list of distinct paths")
    for ns in namespaces:
        if not isinstance(ns, str) or not all(SEGMENT.match(s) for s in ns.split(".")):
            fail(path, f"bad namespace {ns!r}")
        parent = ns.rpartition(".")[0]
        if parent and parent not in namespaces:
            fail(path, f"namespace {ns} has no parent namespace {parent}")
    nsset = set(namespaces)
    for k in keys:
        k["ns"] = k["key"].rpartition(".")[0]
        k["inNamespace"] = k["ns"] in nsset
    # Member names of a namespace class must not collide (text members and child namespaces).
    for ns in namespaces:
        names = [n.rpartition(".")[2] for n in namespaces if n.rpartition(".")[0] == ns]
        names += [k["key"].rpartition(".")[2] for k in keys if k["ns"] == ns]
        dup = {member(n) for n in names if names.count(n) > 1}
        if dup:
            fail(path, f"namespace {ns}: members collide: {sorted(dup)}")
    return keys, index, namespaces


# --- locale files ---------------------------------------------------------------------------

def piece_form(p):
    if isinstance(p, str):
        return "literal"
    if not isinstance(p, dict):
        return None
    forms = {("arg",): "arg", ("ref",): "ref", ("setting",): "setting",
             ("link", "text"): "linkText", ("link", "ref"): "linkRef"}
    form = forms.get(tuple(sorted(p)))
    if form and all(isinstance(v, str) for v in p.values()):
        return form
    return None


ALLOWED_PIECES = {
    "text": {"literal", "setting"},
    "linked": {"literal", "setting", "ref"},
    "builder": {"literal", "setting", "ref", "arg"},
    "rich": {"literal", "setting", "ref", "linkText", "linkRef"},
}


def read_locale(path, keys, index):
    data = load_json(path)
    if not isinstance(data, dict):
        fail(path, "expected a JSON object")
    last = -1
    values = {}
    for key, value in data.items():
        where = f"{path}: {key}"
        if key not in index:
            fail(where, "unknown key")
        i = index[key]
        if i < last:
            fail(where, "keys must be in schema order")
        last = i
        spec = keys[i]
        kind = spec["kind"]
        if isinstance(value, str):
            if kind != "text":
                fail(where, f"a {kind} is an array of pieces, not a plain string")
            pieces = [value]
        elif isinstance(value, list) and value:
            pieces = value
        else:
            fail(where, "expected a string or a non-empty array of pieces")
        declared = [a["name"] for a in spec["args"]]
        used, refs = [], 0
        for p in pieces:
            form = piece_form(p)
            if form is None:
                fail(where, f"malformed piece {p!r}")
            if form not in ALLOWED_PIECES[kind]:
                fail(where, f"a {kind} cannot hold a {form} piece {p!r}")
            if form == "setting" and p["setting"] not in SETTINGS:
                fail(where, f"unknown setting {p['setting']!r}")
            if form in ("arg", "linkText", "linkRef"):
                name = p["arg"] if form == "arg" else p["link"]
                if name not in declared:
                    fail(where, f"unknown argument {name!r} (declared: {declared})")
                used.append(name)
            if form in ("ref", "linkRef"):
                target = p["ref"]
                if target not in index:
                    fail(where, f"ref to unknown key {target!r}")
                if keys[index[target]]["kind"] != "text":
                    fail(where, f"ref to {target!r}, which is no plain text")
                refs += 1
        if set(used) != set(declared):
            fail(where, f"arguments {sorted(set(declared) - set(used))} are not used")
        if kind == "linked" and refs == 0:
            fail(where, "a linked text refers to at least one key")
        values[i] = pieces
    return values


# --- output ---------------------------------------------------------------------------------

def c_string(s):
    out = ['"']
    for b in s.encode("utf-8"):
        c = chr(b)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


HEADER = "// Generated by scripts/gen_translations.py from i18n/*.json. Do not edit.\n"


def gen_tree_header(keys, namespaces):
    out = [HEADER, "#pragma once\n",
           "// Included by core/localization/translations.h; include that header instead.\n",
           "namespace velmorin {\n"]
    out += [f"class {class_name(ns)};" for ns in namespaces]
    out.append("")
    for ns in namespaces:
        children = [n for n in namespaces if n.rpartition(".")[0] == ns]
        out.append(f"/// The keys under \"{ns}.\".")
        out.append(f"class {class_name(ns)} : public TranslationNamespace {{")
        out.append(" public:")
        out.append("  using TranslationNamespace::TranslationNamespace;")
        for c in children:
            out.append(f"  const {class_name(c)}& {member(c.rpartition('.')[2])}() const;")
        for k in keys:
            if k["ns"] != ns:
                continue
            name = member(k["key"].rpartition(".")[2])
            params = ", ".join(CPP_ARG[a["type"]].format(member(a["name"])) for a in k["args"])
            ret = "RichText" if k["kind"] == "rich" else "QString"
            out.append(f"  {ret} {name}({params}) const;")
        if children:
            out.append("\n private:")
            out.append(f"  LazyNamespace children_[{len(children)}];")
        out.append("};\n")
    out.append("}  // namespace velmorin")
    return "\n".join(out) + "\n"


def gen_tree_source(keys, index, namespaces):
    out = [HEADER, '#include "core/localization/translations.h"',
           '#include "core/localization/translation_table.h"\n', "namespace velmorin {\n"]
    top = [n for n in namespaces if "." not in n]
    for i, ns in enumerate(top):
        out.append(f"const {class_name(ns)}& Translations::{member(ns)}() const {{")
        out.append(f"  return namespaces_[{i}].get<{class_name(ns)}>(*this, {namespaces.index(ns)});")
        out.append("}")
    out.append("")
    for ns in namespaces:
        cls = class_name(ns)
        children = [n for n in namespaces if n.rpartition(".")[0] == ns]
        for i, c in enumerate(children):
            out.append(f"const {class_name(c)}& {cls}::{member(c.rpartition('.')[2])}() const {{")
            out.append(f"  return children_[{i}].get<{class_name(c)}>(root(), {namespaces.index(c)});")
            out.append("}")
        for k in keys:
            if k["ns"] != ns:
                continue
            i = index[k["key"]]
            name = member(k["key"].rpartition(".")[2])
            params = ", ".join(CPP_ARG[a["type"]].format(member(a["name"])) for a in k["args"])
            args = ", ".join(member(a["name"]) for a in k["args"])
            if k["kind"] == "rich":
                out.append(f"RichText {cls}::{name}({params}) const {{ return root().buildRichAt({i}, {{{args}}}); }}")
            elif k["kind"] == "builder":
                out.append(f"QString {cls}::{name}({params}) const {{ return root().buildAt({i}, {{{args}}}); }}")
            else:
                out.append(f"QString {cls}::{name}() const {{ return root().textAt({i}); }}")
        out.append("")
    out.append(gen_factory("en", namespaces))
    out.append("}  // namespace velmorin")
    return "\n".join(out) + "\n"


def gen_keys_source(keys):
    out = [HEADER, '#include "core/localization/app_locale.h"',
           '#include "core/localization/translation_table.h"\n',
           "#include <QByteArray>\n", "#include <algorithm>", "#include <array>", "#include <cstring>\n",
           "namespace velmorin::i18n {\n"]
    for c in LOCALES:
        out.append(f"extern const LocaleTable kTable_{c};")
    out.append("\nnamespace {\n")
    for i, k in enumerate(keys):
        if k["args"]:
            items = ", ".join(f'{{"{a["name"]}", ArgType::{ARG_ENUM[a["type"]]}}}' for a in k["args"])
            out.append(f"constexpr KeyArg kArgs{i}[] = {{{items}}};")
    out.append(f"\nconstexpr std::array<KeyInfo, {len(keys)}> kKeys{{{{")
    for i, k in enumerate(keys):
        args = f"kArgs{i}" if k["args"] else "nullptr"
        ns = "true" if k["inNamespace"] else "false"
        out.append(f'    {{"{k["key"]}", KeyKind::{k["kind"]}, {ns}, {len(k["args"])}, {args}}},')
    out.append("}};\n")
    order = sorted(range(len(keys)), key=lambda i: keys[i]["key"].encode())
    out.append(f"// Key indices sorted by key (byte order), for the exact-match lookup.")
    out.append(f"constexpr std::array<short, {len(keys)}> kSorted{{{{")
    for j in range(0, len(order), 16):
        out.append("    " + ", ".join(str(i) for i in order[j:j + 16]) + ",")
    out.append("}};\n")
    out.append("}  // namespace\n")
    out.append(f"int keyCount() {{ return {len(keys)}; }}\n")
    out.append("const KeyInfo& keyInfo(int index) { return kKeys[static_cast<std::size_t>(index)]; }\n")
    out.append("""int findKey(QStringView key) {
  if (key.isEmpty()) return -1;
  for (QChar c : key) {
    if (c.unicode() > 0x7f) return -1;  // every key is ASCII
  }
  const QByteArray k = key.toLatin1();
  auto it = std::lower_bound(kSorted.begin(), kSorted.end(), k, [](short i, const QByteArray& v) {
    return std::strcmp(kKeys[static_cast<std::size_t>(i)].key, v.constData()) < 0;
  });
  if (it == kSorted.end() || k != kKeys[static_cast<std::size_t>(*it)].key) return -1;
  return *it;
}
""")
    out.append("const LocaleTable& localeTable(AppLocale locale) {")
    out.append(f"  static const std::array<const LocaleTable*, {len(LOCALES)}> tables{{")
    out.append("      " + ", ".join(f"&kTable_{c}" for c in LOCALES) + "};")
    out.append("  return *tables[static_cast<std::size_t>(locale)];")
    out.append("}\n")
    out.append("}  // namespace velmorin::i18n")
    return "\n".join(out) + "\n"


def gen_table_source(code, keys, index, values):
    out = [HEADER, '#include "core/localization/translation_table.h"\n']
    if values:
        out.append('#include "build_settings.h"\n')
    out.append("namespace velmorin::i18n {\n")
    if not values:
        out.append(f"// No texts yet: every key falls back to English.")
        out.append(f"extern const LocaleTable kTable_{code};")
        out.append(f"const LocaleTable kTable_{code}{{nullptr, nullptr, nullptr, nullptr}};\n")
        out.append("}  // namespace velmorin::i18n")
        return "\n".join(out) + "\n"
    # One text for all literals (each ends in NUL), one piece array and one entry array: no
    # pointers, so nothing of a locale is relocated or read before the locale is used.
    text, text_at, settings = [], {}, []
    size = 0

    def text_offset(s):
        nonlocal size
        if s not in text_at:
            text_at[s] = size
            text.append(s)
            size += len(s.encode("utf-8")) + 1
        return text_at[s]

    def setting_number(name):
        if name not in settings:
            settings.append(name)
        return settings.index(name)

    pieces, entries = [], []
    for i in range(len(keys)):
        if i not in values:
            entries.append("    {kNoText, 0},")
            continue
        entries.append(f"    {{{len(pieces)}, {len(values[i])}}},  // {keys[i]['key']}")
        arg_pos = {a["name"]: n for n, a in enumerate(keys[i]["args"])}
        for p in values[i]:
            form = piece_form(p)
            if form == "literal":
                pieces.append(f"{{PieceKind::literal, -1, -1, {text_offset(p)}}}")
            elif form == "setting":
                pieces.append(f"{{PieceKind::setting, -1, -1, {setting_number(SETTINGS[p['setting']])}}}")
            elif form == "arg":
                pieces.append(f"{{PieceKind::arg, {arg_pos[p['arg']]}, -1, 0}}")
            elif form == "ref":
                pieces.append(f"{{PieceKind::ref, -1, {index[p['ref']]}, 0}}")
            elif form == "linkText":
                pieces.append(f"{{PieceKind::linkText, {arg_pos[p['link']]}, -1, {text_offset(p['text'])}}}")
            else:
                pieces.append(f"{{PieceKind::linkRef, {arg_pos[p['link']]}, {index[p['ref']]}, 0}}")
    out.append("namespace {\n")
    out.append("constexpr char kText[] =")
    out += [f"    {c_string(t + chr(0))}" for t in text]
    out.append("    ;")
    out.append(f"constexpr TextPiece kPieces[{len(pieces)}] = {{")
    out += [f"    {p}," for p in pieces]
    out.append("};")
    out.append(f"constexpr TextEntry kEntries[{len(keys)}] = {{")
    out += entries
    out.append("};")
    if settings:
        out.append(f"const char* const kSettings[{len(settings)}] = {{"
                   + ", ".join(f"settings::{s}" for s in settings) + "};\n")
    out.append("}  // namespace\n")
    out.append(f"extern const LocaleTable kTable_{code};")
    out.append(f"const LocaleTable kTable_{code}{{kEntries, kPieces, kText, "
               + ("kSettings" if settings else "nullptr") + "};\n")
    out.append("}  // namespace velmorin::i18n")
    return "\n".join(out) + "\n"


def gen_factory(code, namespaces):
    """The function that creates a root's namespace object by its index in the schema's list."""
    name = "i18n::englishNamespace" if code == "en" else f"{root_name(code)}::makeNamespace"
    out = [f"TranslationNamespace* {name}(const Translations& root, int id) {{", "  switch (id) {"]
    out += [f"    case {i}: return new {class_name(ns, code)}(root);" for i, ns in enumerate(namespaces)]
    out += ["  }", "  return nullptr;", "}\n"]
    return "\n".join(out)


def gen_locale_header(code, namespaces):
    """One locale's typed tree: a thin class per namespace over the English class of the same
    path, whose child accessors give the locale's child classes. The texts come through the root,
    so nothing but the types is generated per locale."""
    root = root_name(code)
    out = [HEADER, "#pragma once\n", '#include "core/localization/translations.h"\n',
           "namespace velmorin {\n"]
    # Children before their parents: a parent's accessors cast to the complete child class.
    for ns in sorted(namespaces, key=lambda n: -n.count(".")):
        base, cls = class_name(ns), class_name(ns, code)
        children = [n for n in namespaces if n.rpartition(".")[0] == ns]
        out.append(f"class {cls} final : public {base} {{")
        out.append(" public:")
        out.append(f"  using {base}::{base};")
        for c in children:
            m = member(c.rpartition(".")[2])
            out.append(f"  const {class_name(c, code)}& {m}() const {{ "
                       f"return static_cast<const {class_name(c, code)}&>({base}::{m}()); }}")
        out.append("};")
    out.append("")
    out.append(f"/// The {code} root: its own texts first, English behind them key by key.")
    out.append(f"class {root} final : public Translations {{")
    out.append(" public:")
    out.append(f"  {root}();")
    out.append(f"  static std::shared_ptr<const {root}> build();\n")
    for ns in namespaces:
        if "." in ns:
            continue
        m = member(ns)
        out.append(f"  const {class_name(ns, code)}& {m}() const {{ "
                   f"return static_cast<const {class_name(ns, code)}&>(Translations::{m}()); }}")
    out.append("\n private:")
    out.append("  static TranslationNamespace* makeNamespace(const Translations& root, int id);")
    out.append("};\n")
    out.append("}  // namespace velmorin")
    return "\n".join(out) + "\n"


def gen_locale_source(code, namespaces):
    root = root_name(code)
    return "\n".join([
        f"{root}::{root}() : Translations(AppLocale::{code}, i18n::localeTable(AppLocale::{code}), &makeNamespace) {{}}\n",
        f"std::shared_ptr<const {root}> {root}::build() {{ return std::make_shared<const {root}>(); }}\n",
        gen_factory(code, namespaces)])


def gen_roots_header():
    out = [HEADER, "#pragma once\n",
           "// Every locale's typed tree; include a single translations_<code>.h where one will do.\n"]
    out += [f'#include "i18n/translations_{c}.h"' for c in LOCALES[1:]]
    return "\n".join(out) + "\n"


def gen_roots_source(namespaces):
    # All 21 locales in one translation unit: their classes are thin, so the cost is the shared
    # headers, parsed once here rather than once per locale.
    out = [HEADER] + [f'#include "i18n/translations_{c}.h"' for c in LOCALES[1:]]
    out += ['#include "core/localization/translation_table.h"', "", "namespace velmorin {\n"]
    out += [gen_locale_source(c, namespaces) for c in LOCALES[1:]]
    out += [
            "std::shared_ptr<const Translations> buildTranslations(AppLocale locale) {",
            "  switch (locale) {", "    case AppLocale::en: return Translations::build();"]
    out += [f"    case AppLocale::{c}: return {root_name(c)}::build();" for c in LOCALES[1:]]
    out += ["  }", "  return Translations::build();", "}\n", "}  // namespace velmorin"]
    return "\n".join(out) + "\n"


def gen_member_checks(keys, index, namespaces):
    """For the tests: every namespace member read through its accessor, beside its key."""
    out = [HEADER, '#include "i18n/member_checks.h"\n', "namespace velmorin::i18n {\n",
           "QList<MemberReading> readEveryMember(const Translations& t) {",
           "  const QString s = QStringLiteral(\"‹s›\");",
           "  const LinkFn a = linkTo(QStringLiteral(\"a\")), b = linkTo(QStringLiteral(\"b\"));",
           "  QList<MemberReading> r;"]
    samples = {"int": "7", "text": "s", "any": "QVariant(s)"}
    for k in keys:
        if not k["inNamespace"]:
            continue
        path = "".join(f".{member(s)}()" for s in k["ns"].split("."))
        name = member(k["key"].rpartition(".")[2])
        if k["kind"] == "rich":
            links = ["a", "b"][: len(k["args"])]
            out.append(f'  r.append({{"{k["key"]}", plainText(t{path}.{name}({", ".join(links)})), {{}}, '
                       f"t{path}.{name}({', '.join(links)})}});")
        elif k["kind"] == "builder":
            args = ", ".join(samples[a["type"]] for a in k["args"])
            out.append(f'  r.append({{"{k["key"]}", t{path}.{name}({args}), {{{args}}}, {{}}}});')
        else:
            out.append(f'  r.append({{"{k["key"]}", t{path}.{name}(), {{}}, {{}}}});')
    out += ["  return r;", "}\n"]
    out.append("QList<NamespaceReading> readEveryNamespace(const Translations& t) {")
    out.append("  return {")
    for ns in namespaces:
        path = "".join(f".{member(s)}()" for s in ns.split("."))
        out.append(f'      {{"{ns}", "{camel(ns)}", &t{path}}},')
    out += ["  };", "}\n", "}  // namespace velmorin::i18n"]
    return "\n".join(out) + "\n"


def gen_member_checks_header():
    return HEADER + """#pragma once

#include "core/localization/translations.h"

namespace velmorin::i18n {

/// One namespace member read through its accessor: builders get sample arguments (`args`),
/// the rich texts the link functions linkTo("a") and linkTo("b") (`rich`).
struct MemberReading {
  const char* key;
  QString text;
  QVariantList args;
  RichText rich;
};

QList<MemberReading> readEveryMember(const Translations& t);

/// One namespace object reached through the accessors of its path: `path` "settings.general",
/// `className` "SettingsGeneral" (the class name between "Translations" and the locale suffix).
struct NamespaceReading {
  const char* path;
  const char* className;
  const TranslationNamespace* object;
};

QList<NamespaceReading> readEveryNamespace(const Translations& t);

}  // namespace velmorin::i18n
"""


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def check(data):
    """Reads and checks one data folder; returns (keys, index, namespaces, tables)."""
    keys, index, namespaces = read_schema(os.path.join(data, "schema.json"))
    present = {f[:-5] for f in os.listdir(data) if f.endswith(".json")} - {"schema"}
    if present - set(LOCALES):
        fail(data, f"files of unknown locales: {sorted(present - set(LOCALES))}")
    if set(LOCALES) - present:
        fail(data, f"missing locale files: {sorted(set(LOCALES) - present)}")
    tables = {c: read_locale(os.path.join(data, f"{c}.json"), keys, index) for c in LOCALES}
    missing = [k["key"] for i, k in enumerate(keys) if i not in tables["en"]]
    if missing:
        fail(os.path.join(data, "en.json"), f"English lacks {len(missing)} keys: {missing[:5]}")
    return keys, index, namespaces, tables


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", required=True, action="append",
                    help="folder with schema.json and <code>.json (several with --check)")
    ap.add_argument("--out", help="output folder (gen/i18n)")
    ap.add_argument("--check", action="store_true", help="check the data only")
    opts = ap.parse_args()
    if not opts.check and (not opts.out or len(opts.data) != 1):
        ap.error("generating needs one --data folder and --out")
    failed = False
    for data in opts.data:
        try:
            keys, index, namespaces, tables = check(data)
        except DataError as e:
            print(f"error: {e}", file=sys.stderr)
            failed = True
    if failed:
        return 1
    if opts.check:
        return 0
    os.makedirs(opts.out, exist_ok=True)
    files = {
        "translation_tree.h": gen_tree_header(keys, namespaces),
        "translation_tree.cpp": gen_tree_source(keys, index, namespaces),
        "translation_keys.cpp": gen_keys_source(keys),
        "locale_roots.h": gen_roots_header(),
        "locale_roots.cpp": gen_roots_source(namespaces),
        "member_checks.h": gen_member_checks_header(),
        "member_checks.cpp": gen_member_checks(keys, index, namespaces),
    }
    for c in LOCALES:
        files[f"table_{c}.cpp"] = gen_table_source(c, keys, index, tables[c])
    for c in LOCALES[1:]:
        files[f"translations_{c}.h"] = gen_locale_header(c, namespaces)
    for name, text in files.items():
        write_if_changed(os.path.join(opts.out, name), text)
    with open(os.path.join(opts.out, "generated.stamp"), "w") as f:
        f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
