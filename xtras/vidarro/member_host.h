// A host for Vidarro's classes in process: the class table's instances and the Lingo
// services of xtras/common's fake host, with the path objects, file dialog and movable
// memory of the member's test host.
#pragma once

#include "xtras/common/fake_host.h"
#include "xtras/vidarro/prop_sym.h"
#include "xtras/vidarro/test_host.h"
#include "xtras/vidarro/video_classes.h"

namespace vidarro::testing {

class MemberHost : public xtras::testing::FakeHost {
 public:
  MemberHost() : FakeHost(VidarroClasses()) {
    // Symbols numbered in the table's order, as the process-wide table made them.
    for (int i = 0; i < kPropCount; ++i) utils.Symbol(gpStrList[i]);
  }
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    if (MoaEqualID(iid, &IID_IMoaHandle)) return paths.QueryInterface(iid, out);
    return FakeHost::QueryInterface(iid, out);
  }
  MoaError MoaCreateInstance(const MoaID* class_id, const MoaID* iid, void** out) override {
    if (paths.MoaCreateInstance(class_id, iid, out) == kMoaErr_NoErr) return kMoaErr_NoErr;
    return FakeHost::MoaCreateInstance(class_id, iid, out);
  }
  TestHost paths;
};

}  // namespace vidarro::testing
