/*
 * Exposes the included form data as a view without its trailing NUL.
 */
#include "desktop/app/form1.h"

namespace brindle {
namespace {
#include "desktop/app/tform1.inc"
}  // namespace

std::string_view StoredForm1() { return {kStoredForm1, sizeof kStoredForm1 - 1}; }

}  // namespace brindle
