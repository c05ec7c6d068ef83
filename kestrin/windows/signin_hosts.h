// Web hosts of the sign-in windows (build settings, plain host names): the
// account site's sign-up and forget-password pages, the service's web site
// with the deregistration agreement, and the two regional proxies.
#pragma once

#include <string>

#ifndef KESTRIN_HOST_ACCOUNT_SITE
#define KESTRIN_HOST_ACCOUNT_SITE "account.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_WEB_SITE
#define KESTRIN_HOST_WEB_SITE "www.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_PROXY_EAST
#define KESTRIN_HOST_PROXY_EAST "proxy-east.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_PROXY_SOUTH
#define KESTRIN_HOST_PROXY_SOUTH "proxy-south.tvrjorvo.example"
#endif

namespace signin_hosts {
inline std::string SignupPage() { return "https://" KESTRIN_HOST_ACCOUNT_SITE "/office/dist/account/signup"; }
inline std::string ForgetPasswordPage() {
  return "https://" KESTRIN_HOST_ACCOUNT_SITE "/office/dist/account/forget-password";
}
inline std::string AgreementPage() { return "https://" KESTRIN_HOST_WEB_SITE "/hybrid/cancel-agreement.html"; }
inline const wchar_t* EastProxy() { return L"" KESTRIN_HOST_PROXY_EAST; }
inline const wchar_t* SouthProxy() { return L"" KESTRIN_HOST_PROXY_SOUTH; }
}  // namespace signin_hosts
