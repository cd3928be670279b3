// Delayed socket options, user hooks, bandwidth pacing and the stop flag.
#include <cstring>

#include "pxnet/blocksock.h"
#include "pxnet/osutil.h"
#include "sockapi_binding.h"

namespace pxnet {

void TBlockSocket::DelayedOption(const TSocketOption& Option) {
  if (FSocket == INVALID_SOCKET)
    FDelayedOptions.insert(FDelayedOptions.begin(), Option);
  else
    SetDelayedOption(Option);
}

void TBlockSocket::SetDelayedOption(const TSocketOption& Option) {
  auto SetInt = [this](int Level, int Name, int Value) {
    pxnet::setsockopt(FSocket, Level, Name, &Value, sizeof(Value));
  };
  // The option values here are milliseconds; the binding gives the
  // system the time-outs in its own form, and lingering takes seconds.
  auto SetTimeout = [this](int Name, int Ms) { SetTimeoutOption(FSocket, Name, Ms); };
  switch (Option.Option) {
    case SOT_Linger: {
      linger li{};
      li.l_onoff = Option.Enabled ? 1 : 0;
      li.l_linger = Option.Value / 1000;
      pxnet::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &li, sizeof(li));
      break;
    }
    case SOT_RecvBuff:
      SetInt(SOL_SOCKET, SO_RCVBUF, Option.Value);
      break;
    case SOT_SendBuff:
      SetInt(SOL_SOCKET, SO_SNDBUF, Option.Value);
      break;
    case SOT_NonBlock: {
      FNonBlockMode = Option.Enabled;
      uint32_t Arg = FNonBlockMode ? 1 : 0;
      ioctlsocket(FSocket, FIONBIO, &Arg);
      break;
    }
    case SOT_RecvTimeout:
      SetTimeout(SO_RCVTIMEO, Option.Value);
      break;
    case SOT_SendTimeout:
      SetTimeout(SO_SNDTIMEO, Option.Value);
      break;
    case SOT_Reuse:
      SetInt(SOL_SOCKET, SO_REUSEADDR, Option.Enabled ? 1 : 0);
      break;
    case SOT_TTL:
      if (FIP6Used)
        SetInt(IPPROTO_IPV6, IPV6_UNICAST_HOPS, Option.Value);
      else
        SetInt(IPPROTO_IP, IP_TTL, Option.Value);
      break;
    case SOT_Broadcast:
      SetInt(SOL_SOCKET, SO_BROADCAST, Option.Enabled ? 1 : 0);
      break;
    case SOT_MulticastTTL:
      if (FIP6Used)
        SetInt(IPPROTO_IPV6, IPV6_MULTICAST_HOPS, Option.Value);
      else
        SetInt(IPPROTO_IP, IP_MULTICAST_TTL, Option.Value);
      break;
    case SOT_MulticastLoop:
      if (FIP6Used)
        SetInt(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, Option.Enabled ? 1 : 0);
      else
        SetInt(IPPROTO_IP, IP_MULTICAST_LOOP, Option.Enabled ? 1 : 0);
      break;
  }
}

void TBlockSocket::ProcessDelayedOptions() {
  // The list holds the newest first; apply in the order they were set.
  for (auto it = FDelayedOptions.rbegin(); it != FDelayedOptions.rend(); ++it)
    SetDelayedOption(*it);
  FDelayedOptions.clear();
}

void TBlockSocket::SetSizeRecvBuffer(int Size) {
  TSocketOption Option;
  Option.Option = SOT_RecvBuff;
  Option.Value = Size;
  DelayedOption(Option);
}

void TBlockSocket::SetSizeSendBuffer(int Size) {
  TSocketOption Option;
  Option.Option = SOT_SendBuff;
  Option.Value = Size;
  DelayedOption(Option);
}

void TBlockSocket::DoStatus(THookSocketReason Reason, const std::string& Value) {
  if (FOnStatus) FOnStatus(this, Reason, Value);
}

void TBlockSocket::DoReadFilter(void* Buffer, int& Len) {
  if (!FOnReadFilter || Len <= 0) return;
  std::string s(static_cast<const char*>(Buffer), static_cast<size_t>(Len));
  FOnReadFilter(this, s);
  if (s.size() > static_cast<size_t>(Len)) s.resize(static_cast<size_t>(Len));
  Len = static_cast<int>(s.size());
  if (Len > 0) std::memcpy(Buffer, s.data(), s.size());
}

void TBlockSocket::DoMonitor(bool Writing, const void* Buffer, int Len) {
  if (FOnMonitor) FOnMonitor(this, Writing, Buffer, Len);
}

void TBlockSocket::DoCreateSocket() {
  if (FOnCreateSocket) FOnCreateSocket(this);
}

void TBlockSocket::DoHeartbeat() {
  if (FOnHeartbeat && FHeartbeatRate != 0) FOnHeartbeat(this);
}

// The wait is slept as its remainder below 250 ms and then in 250 ms steps,
// so that a stop request ends it within one step. Under a wait deadline it
// sleeps no further than the deadline, and the transfer then fails there
// rather than finishing late.
bool TBlockSocket::LimitBandwidth(int Length, int MaxB, uint32_t& Next) {
  if (FStopFlag || MaxB <= 0) return true;
  uint32_t now = GetTick();
  if (Next > now) {
    const uint32_t wanted = Next - now;
    const uint32_t left = static_cast<uint32_t>(FWaitBudget.Left());
    const bool cut = FWaitBudget.Limited() && left < wanted;
    const uint32_t wait = cut ? left : wanted;
    DoStatus(HR_Wait, std::to_string(wait));
    Sleep(wait % 250);
    for (uint32_t n = 0; n < wait / 250; ++n) {
      if (FStopFlag) break;
      Sleep(250);
    }
    if (cut && !FStopFlag) {
      FLastError = WSAETIMEDOUT;
      ExceptCheck();
      return false;
    }
  }
  Next = GetTick() + static_cast<uint32_t>(static_cast<double>(Length) / MaxB * 1000.0);
  return true;
}

void TBlockSocket::SetBandwidth(int Value) {
  FMaxSendBandwidth = Value;
  FMaxRecvBandwidth = Value;
}

bool TBlockSocket::TestStopFlag() {
  DoHeartbeat();
  if (!FStopFlag) return false;
  FStopFlag = false;
  FLastError = WSAECONNABORTED;
  ExceptCheck();
  return true;
}

}  // namespace pxnet
