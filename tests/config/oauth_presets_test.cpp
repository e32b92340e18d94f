// The providers' presets as they must be registered, and the rule for every URL a token or secret goes to.
#include "config/oauth_presets.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "support/case_name.h"

namespace {

TEST(OAuthPresets, TheFirstProvidersEndpointsScopesAndRedirectHost) {
  const OAuthPreset* p = OAuthPresetOf(OAUTH_PROVIDER_MICROSOFT);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->AuthorizeUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  EXPECT_STREQ(p->TokenUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  EXPECT_STREQ(p->DeviceUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode");
  EXPECT_STREQ(OAuthPresetScope(p, PROTOCOL_POP3), "https://outlook.office.com/POP.AccessAsUser.All offline_access");
  EXPECT_STREQ(OAuthPresetScope(p, PROTOCOL_IMAP), "https://outlook.office.com/IMAP.AccessAsUser.All offline_access");
  EXPECT_STREQ(OAuthRedirectHost(OAUTH_PROVIDER_MICROSOFT), "localhost");
}

TEST(OAuthPresets, TheSecondProvidersEndpointsScopesAndRedirectHost) {
  const OAuthPreset* p = OAuthPresetOf(OAUTH_PROVIDER_GOOGLE);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->AuthorizeUrl, "https://accounts.google.com/o/oauth2/v2/auth");
  EXPECT_STREQ(p->TokenUrl, "https://oauth2.googleapis.com/token");
  EXPECT_STREQ(p->DeviceUrl, "");
  EXPECT_STREQ(OAuthPresetScope(p, PROTOCOL_POP3), "https://mail.google.com/");
  EXPECT_STREQ(OAuthPresetScope(p, PROTOCOL_IMAP), "https://mail.google.com/");
  EXPECT_STREQ(OAuthRedirectHost(OAUTH_PROVIDER_GOOGLE), "127.0.0.1");
}

TEST(OAuthPresets, OtherProvidersHaveNoPresetAndRedirectTo127001) {
  for (int provider : {OAUTH_PROVIDER_OTHER, 3, -1}) {
    EXPECT_EQ(OAuthPresetOf(provider), nullptr) << provider;
    EXPECT_STREQ(OAuthRedirectHost(provider), "127.0.0.1") << provider;
  }
}

TEST(OAuthPresets, EveryPresetUrlMeetsTheRule) {
  for (int provider : {OAUTH_PROVIDER_MICROSOFT, OAUTH_PROVIDER_GOOGLE}) {
    const OAuthPreset* p = OAuthPresetOf(provider);
    for (const char* url : {p->AuthorizeUrl, p->TokenUrl}) EXPECT_TRUE(OAuthUrlAllowed(url)) << url;
    if (*p->DeviceUrl) {
      EXPECT_TRUE(OAuthUrlAllowed(p->DeviceUrl));
    }
  }
}

struct UrlCase {
  const char* name;
  const char* url;
  bool allowed;
};

class OAuthUrlRule : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OAuthUrlRule, AllowsHttpsAndHttpOnlyToThisMachine) {
  EXPECT_EQ(OAuthUrlAllowed(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OAuthUrlRule,
    ::testing::Values(UrlCase{"HttpsAnyHost", "https://auth.example.com/oauth2/token", true},
                      UrlCase{"HttpsWithPortAndQuery", "https://auth.example.com:8443/token?x=1#f", true},
                      UrlCase{"HttpsNoPath", "https://auth.example.com", true},
                      UrlCase{"UppercaseScheme", "HTTPS://auth.example.com/token", true},
                      UrlCase{"MixedCaseHttpLoopback", "Http://127.0.0.1:8080/token", true},
                      UrlCase{"HttpLoopbackIpv4", "http://127.0.0.1:5000/token", true},
                      UrlCase{"HttpElsewhereInLoopbackNet", "http://127.45.6.7/token", true},
                      UrlCase{"HttpLocalhost", "http://localhost:5000/token", true},
                      UrlCase{"HttpLocalhostUppercase", "http://LOCALHOST/token", true},
                      UrlCase{"HttpIpv6Loopback", "http://[::1]:5000/token", true},
                      UrlCase{"HttpsIpv6", "https://[2001:db8::1]/token", true},
                      UrlCase{"HttpElsewhere", "http://auth.example.com/token", false},
                      UrlCase{"HttpLoopbackAsSubdomain", "http://127.0.0.1.evil.example/", false},
                      UrlCase{"HttpLocalhostAsSubdomain", "http://localhost.evil.example/", false},
                      UrlCase{"HttpLocalhostAsUserInfo", "http://localhost@evil/", false},
                      UrlCase{"HttpLoopbackAsUserInfoWithPort", "http://127.0.0.1:80@evil.example/", false},
                      UrlCase{"HttpsWithUserInfo", "https://user:pass@auth.example.com/token", false},
                      UrlCase{"HttpsHostAsUserInfo", "https://auth.example.com@evil.example/token", false},
                      UrlCase{"BackslashBeforeAt", "http://localhost\\@evil.example/", false},
                      UrlCase{"HttpLoopbackShortForm", "http://127.1/", false},
                      UrlCase{"HttpLoopbackHexForm", "http://0x7f.0.0.1/", false},
                      UrlCase{"HttpLoopbackLeadingZero", "http://127.0.0.01/", false},
                      UrlCase{"HttpLoopbackOctetTooLarge", "http://127.0.0.256/", false},
                      UrlCase{"HttpOtherAddress", "http://128.0.0.1/", false},
                      UrlCase{"HttpIpv4MappedLoopback", "http://[::ffff:127.0.0.1]/", false},
                      UrlCase{"HttpOtherIpv6", "http://[::2]/", false},
                      UrlCase{"HttpLocalhostTrailingDot", "http://localhost./", false},
                      UrlCase{"EmptyHost", "https:///token", false},
                      UrlCase{"PortZero", "https://auth.example.com:0/", false},
                      UrlCase{"PortTooLarge", "http://127.0.0.1:65536/", false},
                      UrlCase{"PortNotANumber", "https://auth.example.com:x/", false},
                      UrlCase{"OtherScheme", "ftp://auth.example.com/", false},
                      UrlCase{"NoScheme", "auth.example.com/token", false},
                      UrlCase{"SchemeWithoutSlashes", "https:auth.example.com", false}, UrlCase{"Empty", "", false},
                      UrlCase{"BlankInside", "https://auth.example.com/to ken", false},
                      UrlCase{"LineBreakInside", "https://auth.example.com/\r\nHost: evil", false},
                      UrlCase{"EightBitHost", "https://\xC3\xA9xample.com/", false}),
    test_support::CaseName());

}  // namespace
