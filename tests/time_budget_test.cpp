// The time budget every limit is counted with, and the one budget a
// connection's nested set-ups share. No clock is waited on: the limits
// are either spent at once or far longer than a test runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxnet/blocksock.h"
#include "pxnet/time_budget.h"

namespace {

using pxnet::TConnectionSetUp;
using pxnet::TTCPBlockSocket;
using pxnet::TTimeBudget;
using pxnet::TWaitBudgetScope;

// Longer than any run of these tests.
constexpr int kHourMs = 3600 * 1000;

struct BudgetCase {
  std::string Name;
  TTimeBudget Budget;
  bool Limited;
  bool RanOut;
};

TEST(TimeBudget, TellsWhetherItHasALimitAndWhetherItRanOut) {
  const std::vector<BudgetCase> Cases = {
      {"default: none", TTimeBudget(), false, false},
      {"a wait of -1: none", TTimeBudget(-1), false, false},
      {"a wait of 0: spent at once", TTimeBudget(0), true, true},
      {"a wait of an hour", TTimeBudget(kHourMs), true, false},
      {"a setting of 0: none", TTimeBudget::FromSetting(0), false, false},
      {"a negative setting: none", TTimeBudget::FromSetting(-5), false, false},
      {"a setting of an hour", TTimeBudget::FromSetting(kHourMs), true, false},
  };
  for (const BudgetCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Budget.Limited(), C.Limited);
    EXPECT_EQ(C.Budget.RanOut(), C.RanOut);
    if (!C.Limited) {
      EXPECT_EQ(C.Budget.Left(), -1);
    }
    if (C.RanOut) {
      EXPECT_EQ(C.Budget.Left(), 0);
    }
    if (C.Limited && !C.RanOut) {
      EXPECT_GT(C.Budget.Left(), 0);
      EXPECT_LE(C.Budget.Left(), kHourMs);
    }
  }
}

TEST(TimeBudget, CutsAWaitToWhatIsLeft) {
  EXPECT_EQ(TTimeBudget().Cap(-1), -1) << "no limit: a wait without one stays so";
  EXPECT_EQ(TTimeBudget().Cap(250), 250);
  EXPECT_EQ(TTimeBudget(0).Cap(-1), 0) << "spent: every wait polls";
  EXPECT_EQ(TTimeBudget(0).Cap(250), 0);
  const TTimeBudget Hour(kHourMs);
  EXPECT_EQ(Hour.Cap(250), 250) << "a shorter wait keeps its own time-out";
  EXPECT_EQ(Hour.Cap(0), 0);
  EXPECT_GT(Hour.Cap(-1), 0) << "a wait without a limit gets what is left";
  EXPECT_LE(Hour.Cap(-1), kHourMs);
}

TEST(TimeBudget, NarrowsOnlyToASoonerEnd) {
  EXPECT_FALSE(TTimeBudget().Narrowed(0).Limited()) << "a setting of 0 adds no limit";
  EXPECT_TRUE(TTimeBudget().Narrowed(kHourMs).Limited());
  EXPECT_TRUE(TTimeBudget(0).Narrowed(kHourMs).RanOut()) << "a budget spent stays spent";
  EXPECT_LE(TTimeBudget(kHourMs).Narrowed(250).Left(), 250) << "the sooner end wins";
  EXPECT_LE(TTimeBudget(250).Narrowed(kHourMs).Left(), 250) << "a later end is ignored";
}

// A set-up inside another (the TCP connect inside a proxy's negotiation,
// both inside a client's connect with its handshake) does not start the
// connect limit again: it runs on what the first one left.
TEST(ConnectionSetUp, NestedSetUpsShareTheFirstOnesBudget) {
  TTCPBlockSocket Sock;
  Sock.SetConnectTimeout(kHourMs);
  {
    const TConnectionSetUp Outer(Sock);
    ASSERT_TRUE(Sock.HasWaitDeadline());
    // Were the inner set-up to apply the limit itself, this would cut it.
    Sock.SetConnectTimeout(1);
    {
      const TConnectionSetUp Inner(Sock);
      EXPECT_GT(Sock.WaitBudget().Left(), 1) << "the inner set-up started a budget of its own";
    }
    EXPECT_TRUE(Sock.HasWaitDeadline()) << "the inner set-up lifted the outer one's budget";
  }
  EXPECT_FALSE(Sock.HasWaitDeadline()) << "the set-up's budget outlived it";

  // The next connection's set-up starts a budget of its own.
  {
    const TConnectionSetUp Next(Sock);
    EXPECT_LE(Sock.WaitBudget().Left(), 1);
  }
}

// A set-up under a wait deadline that ends sooner keeps that deadline, and
// the deadline is back as it was afterwards.
TEST(ConnectionSetUp, KeepsASoonerDeadlineAndPutsItBack) {
  TTCPBlockSocket Sock;
  Sock.SetConnectTimeout(kHourMs);
  const TWaitBudgetScope Call(Sock, TTimeBudget(250));
  {
    const TConnectionSetUp SetUp(Sock);
    EXPECT_LE(Sock.WaitBudget().Left(), 250);
  }
  EXPECT_TRUE(Sock.HasWaitDeadline());
  EXPECT_LE(Sock.WaitBudget().Left(), 250);
}

}  // namespace
