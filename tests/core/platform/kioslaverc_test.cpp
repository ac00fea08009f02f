// KDE's kioslaverc edited in place: the proxy values set and given back leave every byte of the
// file as it was.
#include "core/platform/kioslaverc.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

const QStringList kKeys{QStringLiteral("ProxyType"),  QStringLiteral("httpProxy"),
                        QStringLiteral("httpsProxy"), QStringLiteral("socksProxy"),
                        QStringLiteral("NoProxyFor"), QStringLiteral("ReversedException")};

TEST(SystemProxyKioslaverc, SetAndGivenBackTheFileIsByteForByteAsBefore) {
  struct Case {
    const char* name;
    QByteArray text;
    std::optional<QString> mode;  // what ProxyType reads before
  };
  const Case cases[] = {
      {"no file", "", std::nullopt},
      {"other groups only", "[$Version]\nupdate_info=kio.upd\n\n[UserAgent]\nAgent=x\n",
       std::nullopt},
      {"the user's own proxy",
       "[Proxy Settings]\nNoProxyFor=intranet.test\nProxyType=1\n"
       "httpProxy=http://proxy.users-own.test 3128\n",
       QStringLiteral("1")},
      {"the group between others, keys of its own",
       "[$Version]\nupdate_info=kio.upd\n\n[Proxy Settings]\nProxy Config Script=\nProxyType=0\n\n"
       "[UserAgent]\nAgent=x\n",
       QStringLiteral("0")},
      {"a key of another group, a comment, spaces and an escape",
       "NoProxyFor=the default group's\n# mine\n[Proxy Settings]\nProxyType = 2 \n"
       "socksProxy=\\sx\n\n",
       QStringLiteral(" 2 ")},
      {"the group twice: the last one holds",
       "[Proxy Settings]\nProxyType=1\n\n[Other]\na=b\n\n[Proxy Settings]\nProxyType=0\n",
       QStringLiteral("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KioProxySettings file(c.text);
    EXPECT_EQ(file.value(QStringLiteral("ProxyType")), c.mode);
    std::map<QString, std::optional<QString>> saved;
    for (const QString& key : kKeys) saved[key] = file.value(key);

    for (const QString& key : kKeys) file.setValue(key, key + QStringLiteral("-ours"));
    for (const QString& key : kKeys) EXPECT_EQ(file.value(key), key + QStringLiteral("-ours"));
    EXPECT_TRUE(file.hasValues());
    // Read again from the text, as the next run would.
    KioProxySettings written(file.text());
    for (const QString& key : kKeys) EXPECT_EQ(written.value(key), key + QStringLiteral("-ours"));

    for (const QString& key : kKeys) written.setValue(key, saved[key]);
    EXPECT_EQ(written.text(), c.text) << written.text().toStdString();
    EXPECT_EQ(written.hasValues(), !c.text.isEmpty());
  }
}

TEST(SystemProxyKioslaverc, AGroupIsAddedAtTheEndAsKdeWritesIt) {
  KioProxySettings file("[General]\nfoo=bar");
  file.setValue(QStringLiteral("ProxyType"), QStringLiteral("1"));
  file.setValue(QStringLiteral("httpProxy"), QStringLiteral("http://127.0.0.1 2334"));
  EXPECT_EQ(
      file.text(),
      "[General]\nfoo=bar\n\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 2334\n");
  // A key in an existing group goes after its last value, before the empty line.
  KioProxySettings between("[Proxy Settings]\nProxyType=0\n\n[UserAgent]\nAgent=x\n");
  between.setValue(QStringLiteral("httpProxy"), QStringLiteral("http://h 1"));
  EXPECT_EQ(between.text(),
            "[Proxy Settings]\nProxyType=0\nhttpProxy=http://h 1\n\n[UserAgent]\nAgent=x\n");
}

}  // namespace
}  // namespace velmorin
