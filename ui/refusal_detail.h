// Why an update run refused its package, in one sentence for the command line: the window shows
// its box ("請選擇正確的更新文件！") for all of these alike, the command line also says which
// refusal it was. The texts are the developer's English, as the command line's own messages.
#pragma once

#include <string>
#include <string_view>

#include "device/machine.h"
#include "device/plan.h"
#include "package/package.h"

namespace kr::ui {

std::string pathTooLongDetail(std::size_t limit);
std::string notAPackageDetail();
// The package's client block names another client than this edition's.
std::string otherClientDetail(const UpdatePackage& package);
// A plan result other than "too large" and "no voice": each of its reasons, for the device's
// record in `machine`.
std::string planRefusalDetail(int result, const UpdatePlan& plan, const Machine* machine);
std::string droppedSectionDetail(std::string_view section, std::string_view reason);

}  // namespace kr::ui
