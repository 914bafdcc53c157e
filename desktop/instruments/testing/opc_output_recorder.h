// A component that records what it would send to its OPC items instead of sending it, for
// tests of when a change goes out.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/variant.h"

namespace brindle::testing {

// Each output becomes "Property=Value" in `sent`, in order.
template <class Base>
class OpcOutputRecorder : public Base {
 public:
  using Base::Base;
  bool OPCOutputData(const std::string& name, const platform::forms::Variant& value) override {
    sent.push_back(name + "=" + platform::forms::VarToStr(value));
    return true;
  }
  std::vector<std::string> sent;
};

}  // namespace brindle::testing
