#include "features/vpn_exceptions/model/vpn_exception_entry.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

struct ParseCase {
  const char* text;
  const char* value;  // nullptr: refused
  VpnExceptionType type;
  const char* singboxValue;
};

TEST(OptionsVpnExceptionEntry, ParsesTheAcceptedFormsAndRefusesTheRest) {
  using enum VpnExceptionType;
  const ParseCase cases[] = {
      // Host names.
      {"  Example.COM  ", "example.com", domain, "domain:example.com"},
      {"ftp://shop.example.org:2121/path/to", "shop.example.org", domain, nullptr},
      {"*.example.net", "example.net", domain, nullptr},
      {".example.net.", "example.net", domain, nullptr},
      {"https://example.com?x=1", "example.com", domain, nullptr},
      {"https://example.com#top", "example.com", domain, nullptr},
      {"example.com:8080", "example.com", domain, nullptr},
      {"my_host.example.com", "my_host.example.com", domain, nullptr},
      {"example.xn--p1ai", "example.xn--p1ai", domain, nullptr},
      {"localhost", nullptr, domain, nullptr},
      {"example.c", nullptr, domain, nullptr},
      {"-bad.example.com", nullptr, domain, nullptr},
      {"exa mple.com", nullptr, domain, nullptr},
      {"example.com:123456", nullptr, domain, nullptr},
      {"bücher.example", nullptr, domain, nullptr},
      {"*.", nullptr, domain, nullptr},
      {"   ", nullptr, domain, nullptr},
      // Addresses and subnets.
      {"192.168.1.1", "192.168.1.1", ip, "192.168.1.1/32"},
      {"2001:DB8::1", "2001:db8::1", ip, "2001:db8::1/128"},
      {"192.168.1.1.", "192.168.1.1", ip, nullptr},
      {"192.168.1.1:443", "192.168.1.1", ip, nullptr},
      {"10.1.0.0/16", "10.1.0.0/16", subnet, "10.1.0.0/16"},
      {"10.1.2.3/24", "10.1.2.3/24", subnet, nullptr},
      {"2001:db8::/32", "2001:db8::/32", subnet, "2001:db8::/32"},
      {"ftp://10.0.0.0/8", "10.0.0.0", ip, "10.0.0.0/32"},
      {"10.0.0.0/8", "10.0.0.0/8", subnet, nullptr},
      {"10.0.0.0/33", nullptr, subnet, nullptr},
      {"2001:db8::/129", nullptr, subnet, nullptr},
      {"10.0.0.0/+8", nullptr, subnet, nullptr},
      {"10.0.0.0/8/9", nullptr, subnet, nullptr},
      {"10.0.0.1/path", nullptr, ip, nullptr},
      {"[2001:db8::1]", nullptr, ip, nullptr},
      {"[2001:db8::1]:443", nullptr, ip, nullptr},
      {"1.2.3", nullptr, ip, nullptr},
      {"256.1.1.1", nullptr, ip, nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf8(c.text).toStdString());
    const auto entry = VpnExceptionEntry::tryParse(QString::fromUtf8(c.text));
    if (!c.value) {
      EXPECT_FALSE(entry) << entry->toString().toStdString();
      continue;
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(), QString::fromLatin1(c.value));
    EXPECT_EQ(entry->type(), c.type);
    if (c.singboxValue) {
      EXPECT_EQ(entry->singboxValue(), QString::fromLatin1(c.singboxValue));
    }
  }
}

TEST(OptionsVpnExceptionEntry, AMixedListGivesTheDomainRuleThenTheAddressRule) {
  const QStringList texts{"Example.com", "*.example.org", "1.2.3.4",    "2001:db8::1",
                          "10.0.0.0/8",  "not valid",     "example.com"};
  const std::vector<SingboxRule> rules = VpnExceptionEntry::buildRules(texts);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0], (SingboxRule{.domains = "domain:example.com,domain:example.org,"
                                              "domain:example.com",
                                   .outbound = RuleOutbound::bypass}));
  EXPECT_EQ(rules[1], (SingboxRule{.ip = "1.2.3.4/32,2001:db8::1/128,10.0.0.0/8",
                                   .outbound = RuleOutbound::bypass}));

  const std::vector<SingboxRule> proxied = VpnExceptionEntry::buildProxyRules({"1.2.3.4"});
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_EQ(proxied[0], (SingboxRule{.ip = "1.2.3.4/32", .outbound = RuleOutbound::proxy}));

  EXPECT_TRUE(VpnExceptionEntry::buildRules({}).empty());
  EXPECT_TRUE(VpnExceptionEntry::buildRules({"", "nope", "[::1]"}).empty());
}

}  // namespace
}  // namespace velmorin
