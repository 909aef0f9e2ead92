/*
 * Checks that three flows sharing one API object recover when their pending request is
 * invalidated. Each row builds a flow and a function that asks it for a code; the test sends,
 * invalidates while the reply is outstanding, and sends again. A second request reaching the peer
 * proves that the flow did not stay busy.
 */
#include "desktop/auth/flows/password_login.h"
#include "desktop/auth/flows/password_reset.h"
#include "desktop/auth/flows/register_flow.h"

#include "tests/desktop/auth/auth_test_support.h"

#include <functional>

namespace pellumo::desktop::testing {
namespace {

class StaleRequestTest : public PeerTest {};

// A request made stale (signed out, another account) never answers: the flow that sent it takes
// the next call instead of waiting on it for the rest of the run.
TEST_F(StaleRequestTest, AFlowWhoseRequestWasMadeStaleSendsTheNextCall) {
  struct Case {
    const char* name;
    // Hides the three flow types behind one plain call. The owner becomes the flow's parent and
    // deletes it at the end of the row.
    std::function<std::function<void()>(QObject& owner)> make;
  };
  const QString target = QStringLiteral("a@b.cd");
  const Case cases[] = {
      {"password login",
       [&](QObject& owner) {
         auto* login = new PasswordLogin(*api, "{}", &owner);
         return std::function<void()>([login, target] { login->sendLoginCode(target); });
       }},
      {"register",
       [&](QObject& owner) {
         auto* flow = new RegisterFlow(*api, "{}", &owner);
         return std::function<void()>([flow, target] { flow->sendCode(target); });
       }},
      {"password reset",
       [&](QObject& owner) {
         auto* reset = new PasswordReset(*api, &owner);
         return std::function<void()>([reset, target] { reset->sendCode(target); });
       }},
  };
  // The 200 ms delay keeps the first request unanswered while it is being invalidated.
  peer.route("POST", "/v1/auth/code", delayed(ok(), 200));
  for (const Case& c : cases) {
    QObject owner;
    const std::function<void()> send = c.make(owner);
    // The peer keeps requests from earlier rows, so arrivals are counted from here.
    const qsizetype before = peer.requestsTo("/v1/auth/code").size();
    send();
    // The request must have reached the peer before it is invalidated, otherwise the later count
    // of two could not be relied on.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/auth/code").size() == before + 1; })) << c.name;
    api->invalidateRequests();
    send();
    EXPECT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/auth/code").size() == before + 2; })) << c.name;
  }
}

}  // namespace
}  // namespace pellumo::desktop::testing
