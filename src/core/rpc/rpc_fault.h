#pragma once

#include <stdexcept>
#include <string>

// Fault codes the server answers with: a method's own refusals and failures, and what the XML-RPC layer
// itself refuses (an unknown method, a call that cannot be parsed).
inline constexpr int kFaultMethod = 1;
inline constexpr int kFaultFacility = 999;

// Ends a call with an XML-RPC fault; the text is sent as it stands (UTF-8).
class RpcFault : public std::runtime_error {
  public:
    RpcFault(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};
