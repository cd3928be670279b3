// The exception a socket raises when asked to, and the fixed texts of the
// socket error codes.
#pragma once

#include <stdexcept>
#include <string>

#include "pxnet/export.h"

namespace pxnet {

// Raised only when a socket's RaiseExcept is set, and at start-up when the
// socket library cannot be loaded.
class PXNET_API ESocketError : public std::runtime_error {
 public:
  ESocketError(const std::string& Message, int ErrorCode, const std::string& ErrorMessage)
      : std::runtime_error(Message), FErrorCode(ErrorCode), FErrorMessage(ErrorMessage) {}
  int ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int Value) { FErrorCode = Value; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(const std::string& Value) { FErrorMessage = Value; }

 private:
  int FErrorCode;
  std::string FErrorMessage;
};

// The fixed text of an error code; "Other Winsock error (N)" when unknown.
PXNET_API std::string GetErrorDesc(int ErrorCode);

}  // namespace pxnet
